#pragma once
// AM_MEDIA_TYPE handling shared by the simulated filters: ownership, copies, agreement,
// and the video-info types the capture pin offers.
#include <windows.h>
#include <dshow.h>

#include <utility>

#include "machine/machine.h"

namespace rvsim {

// Frees what a media type record points at (format block, object reference).
void FreeMediaTypeContents(AM_MEDIA_TYPE &type);
// Frees a record that CoTaskMemAlloc made, with its contents.
void DeleteMediaType(AM_MEDIA_TYPE *type);
// Deep copy into a record the caller owns; E_OUTOFMEMORY leaves `to` empty.
HRESULT CopyMediaType(const AM_MEDIA_TYPE &from, AM_MEDIA_TYPE &to);
// Deep copy into a fresh CoTaskMemAlloc'd record, or null.
AM_MEDIA_TYPE *CloneMediaType(const AM_MEDIA_TYPE &from);

// A media type held by value: deep copies, frees its format block when it goes.
class MediaType {
public:
    MediaType() = default;
    explicit MediaType(const AM_MEDIA_TYPE &type);
    MediaType(const MediaType &other) : MediaType(other.type_) {}
    MediaType(MediaType &&other) noexcept { Swap(other); }
    MediaType &operator=(const MediaType &other);
    MediaType &operator=(MediaType &&other) noexcept
    {
        MediaType taken(std::move(other));
        Swap(taken);
        return *this;
    }
    ~MediaType() { FreeMediaTypeContents(type_); }

    const AM_MEDIA_TYPE &Get() const { return type_; }
    void Clear();
    void Swap(MediaType &other) noexcept { std::swap(type_, other.type_); }
    bool Empty() const { return IsEqualGUID(type_.majortype, GUID_NULL); }

private:
    AM_MEDIA_TYPE type_ = {};
};

// A partially specified type (GUID_NULL matches anything) accepts a complete one when
// every field it names agrees.
bool TypeAccepts(const AM_MEDIA_TYPE &pattern, const AM_MEDIA_TYPE &candidate);

// Bytes of one frame: lines padded to four bytes, a bottom-up height by its magnitude.
LONG ImageSize(LONG width, LONG height, WORD bits);

// The YUY2 video-info type of one capability at the reader's frame rate.
MediaType VideoInfoType(const StreamCapability &capability, int fps);
// The video-info header of a type, or null if it carries none of full size.
const VIDEOINFOHEADER *VideoInfoOf(const AM_MEDIA_TYPE &type);

}  // namespace rvsim

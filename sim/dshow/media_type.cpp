/*
 * Copies, frees, compares and builds AM_MEDIA_TYPE records. A record owns a format block in task
 * memory and one reference on pUnk. CopyMediaType duplicates both and FreeMediaTypeContents gives
 * both back, and MediaType ties the pair to its constructor and destructor. VideoInfoType fills a
 * header on the stack and relies on that deep copy to return a type that outlives it.
 */
#include "dshow/media_type.h"

#include <algorithm>
#include <climits>

#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <new>
#include <utility>

namespace rvsim {

void FreeMediaTypeContents(AM_MEDIA_TYPE &type)
{
    if (type.pbFormat)
        CoTaskMemFree(type.pbFormat);
    // The fields are cleared so that a second call on the same record frees nothing.
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk)
        type.pUnk->Release();
    type.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return;
    FreeMediaTypeContents(*type);
    CoTaskMemFree(type);
}

HRESULT CopyMediaType(const AM_MEDIA_TYPE &from, AM_MEDIA_TYPE &to)
{
    // Whatever `to` held is overwritten without being freed, so the caller passes an empty or
    // uninitialised record.
    to = from;
    to.pbFormat = nullptr;
    to.cbFormat = 0;
    if (from.cbFormat && from.pbFormat) {
        to.pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(from.cbFormat));
        if (!to.pbFormat) {
            // The reset also drops the pUnk copied above, which has had no AddRef yet; freeing
            // `to` later must not release it.
            to = AM_MEDIA_TYPE{};
            return E_OUTOFMEMORY;
        }
        std::memcpy(to.pbFormat, from.pbFormat, from.cbFormat);
        to.cbFormat = from.cbFormat;
    }
    if (to.pUnk)
        to.pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE *CloneMediaType(const AM_MEDIA_TYPE &from)
{
    auto *copy = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy)
        return nullptr;
    if (FAILED(CopyMediaType(from, *copy))) {
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

MediaType::MediaType(const AM_MEDIA_TYPE &type)
{
    if (FAILED(CopyMediaType(type, type_)))
        throw std::bad_alloc();
}

MediaType &MediaType::operator=(const MediaType &other)
{
    if (this != &other) {
        // The copy is made first: if it throws, this object is unchanged. After the swap the old
        // contents go with the temporary.
        MediaType copy(other);
        Swap(copy);
    }
    return *this;
}

void MediaType::Clear()
{
    FreeMediaTypeContents(type_);
    // Freeing leaves the GUIDs in place; the reset is what makes Empty true.
    type_ = AM_MEDIA_TYPE{};
}

bool TypeAccepts(const AM_MEDIA_TYPE &pattern, const AM_MEDIA_TYPE &candidate)
{
    // GUID_NULL is a wildcard in the pattern only. A candidate with a null GUID fails against a
    // pattern that names one.
    const auto agrees = [](const GUID &wanted, const GUID &offered) {
        return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(wanted, offered);
    };
    return agrees(pattern.majortype, candidate.majortype) && agrees(pattern.subtype, candidate.subtype) &&
           agrees(pattern.formattype, candidate.formattype);
}

LONG ImageSize(LONG width, LONG height, WORD bits)
{
    // At 16 bits a width of 641 needs 1282 bytes: (10256 + 31) / 32 gives 321 words, so the line
    // is 1284. A negative width ends as size 0 through the clamp.
    const std::int64_t line = ((static_cast<std::int64_t>(bits) * width + 31) / 32) * 4;
    return static_cast<LONG>(std::clamp<std::int64_t>(line * std::llabs(height), 0, LONG_MAX));
}

MediaType VideoInfoType(const StreamCapability &capability, int fps, int image_size_delta)
{
    VIDEOINFOHEADER info = {};
    info.AvgTimePerFrame = fps > 0 ? 10000000 / fps : 0;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = capability.width;
    info.bmiHeader.biHeight = capability.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(capability.bits);
    info.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    // A hostile reader announces an image size its dimensions do not give.
    const std::int64_t image_size =
        static_cast<std::int64_t>(ImageSize(capability.width, capability.height, info.bmiHeader.biBitCount)) + image_size_delta;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(std::clamp<std::int64_t>(image_size, 0, LONG_MAX));
    info.dwBitRate = static_cast<DWORD>(static_cast<std::uint64_t>(info.bmiHeader.biSizeImage) * 8 * static_cast<unsigned>(fps > 0 ? fps : 0));

    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_YUY2;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = info.bmiHeader.biSizeImage;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof info;
    // The record only borrows the stack header here, so it must never reach FreeMediaTypeContents.
    type.pbFormat = reinterpret_cast<BYTE *>(&info);
    return MediaType(type);  // copies the block into task memory
}

// The result points into the type's own format block and is valid only as long as that block.
const VIDEOINFOHEADER *VideoInfoOf(const AM_MEDIA_TYPE &type)
{
    if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo) || type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat)
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat);
}

}  // namespace rvsim

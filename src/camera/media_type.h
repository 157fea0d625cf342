#pragma once
// Media types that DirectShow hands out in task memory, owned until freed: the format
// block, the object reference, then the record itself.
#include <windows.h>
#include <dshow.h>

#include <memory>

namespace rv {

// Frees what a record points at, for a record the caller holds by value.
inline void FreeMediaTypeFields(AM_MEDIA_TYPE &type)
{
    if (type.pbFormat)
        CoTaskMemFree(type.pbFormat);
    if (type.pUnk)
        type.pUnk->Release();
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    type.pUnk = nullptr;
}

struct CMediaTypeDeleter {
    void operator()(AM_MEDIA_TYPE *type) const
    {
        FreeMediaTypeFields(*type);
        CoTaskMemFree(type);
    }
};
using CMediaTypePtr = std::unique_ptr<AM_MEDIA_TYPE, CMediaTypeDeleter>;

// The bitmap header of a capability the camera can use: video, a video-info block of
// full size that is present. Null otherwise.
inline BITMAPINFOHEADER *UsableVideoHeader(AM_MEDIA_TYPE *type)
{
    if (!type || !IsEqualGUID(type->majortype, MEDIATYPE_Video) || !IsEqualGUID(type->formattype, FORMAT_VideoInfo) ||
        type->cbFormat < sizeof(VIDEOINFOHEADER) || !type->pbFormat)
        return nullptr;
    return &reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat)->bmiHeader;
}

}  // namespace rv

/*
 * Decodes the first frame of an image file with WIC and copies out its pixels if they are 8-bit
 * gray. Each step stores its HRESULT in the result and the first failure ends the work, so the
 * fields keep what was learned up to then.
 */
#include "png_decode.h"

#include <wincodec.h>

#include "com_ptr.h"

namespace rvtest {

DecodedImage DecodePng(const std::wstring &path)
{
    DecodedImage image;
    rv::CComPtr<IWICImagingFactory> factory;
    image.result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    factory.PutVoid());
    if (FAILED(image.result))
        return image;
    rv::CComPtr<IWICBitmapDecoder> decoder;
    image.result = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, decoder.Put());
    if (FAILED(image.result))
        return image;
    // Failing to learn the container only leaves is_png false; decoding goes on.
    GUID container = {};
    if (SUCCEEDED(decoder->GetContainerFormat(&container)))
        image.is_png = IsEqualGUID(container, GUID_ContainerFormatPng);
    rv::CComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(image.result = decoder->GetFrame(0, frame.Put())))
        return image;
    if (FAILED(image.result = frame->GetSize(&image.width, &image.height)))
        return image;
    WICPixelFormatGUID format = {};
    if (FAILED(image.result = frame->GetPixelFormat(&format)))
        return image;
    image.is_gray8 = IsEqualGUID(format, GUID_WICPixelFormat8bppGray);
    // Another pixel format is no failure: the result stays a success, with the size set and no
    // pixels.
    if (!image.is_gray8)
        return image;
    // One byte per pixel lets the width serve as the stride, without padding between rows.
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    image.result = frame->CopyPixels(nullptr, image.width, static_cast<UINT>(image.pixels.size()), image.pixels.data());
    return image;
}

}  // namespace rvtest

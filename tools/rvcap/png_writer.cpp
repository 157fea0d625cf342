/*
 * Extracts the luma of YUY2 frames and writes grey pixels as PNG through WIC. WriteGrayPng wraps
 * Encode, which passes each COM error straight back, and turns a failure into one that names the
 * file after deleting what was written.
 */
#include "png_writer.h"

#include <wincodec.h>

#include "com_ptr.h"
#include "failures.h"
#include "text.h"

namespace rvcap {

std::vector<unsigned char> LumaOfYuy2(const unsigned char *frame, int width, int height)
{
    std::vector<unsigned char> luma(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Pixel i has its Y at byte 2 * i: for four pixels, bytes 0, 2, 4 and 6 are taken and the
    // chroma between them is skipped.
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = frame[2 * i];
    return luma;
}

namespace {

HRESULT Encode(const std::wstring &path, const unsigned char *pixels, int width, int height)
{
    rv::CComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, factory.PutVoid());
    if (FAILED(hr))
        return hr;
    rv::CComPtr<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.Put())))
        return hr;
    if (FAILED(hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)))
        return hr;
    rv::CComPtr<IWICBitmapEncoder> encoder;
    if (FAILED(hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put())))
        return hr;
    if (FAILED(hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)))
        return hr;
    rv::CComPtr<IWICBitmapFrameEncode> frame;
    rv::CComPtr<IPropertyBag2> properties;
    if (FAILED(hr = encoder->CreateNewFrame(frame.Put(), properties.Put())))
        return hr;
    // The property bag goes back unchanged, so the encoder's default options apply. The frame must
    // be initialised before its size and format can be set.
    if (FAILED(hr = frame->Initialize(properties.Get())))
        return hr;
    if (FAILED(hr = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))))
        return hr;
    // SetPixelFormat reads the wanted format from this variable and writes the chosen one back
    // into it.
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppGray;
    if (FAILED(hr = frame->SetPixelFormat(&format)))
        return hr;
    // The encoder may answer with the nearest format it supports; writing our bytes as
    // anything else would scramble the image.
    if (!IsEqualGUID(format, GUID_WICPixelFormat8bppGray))
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // One byte a pixel and no padding, so 640x480 gives a stride of 640 and a size of 307200.
    UINT stride = static_cast<UINT>(width);
    UINT size = stride * static_cast<UINT>(height);
    if (FAILED(hr = frame->WritePixels(static_cast<UINT>(height), stride, size, const_cast<BYTE *>(pixels))))
        return hr;
    // The frame is committed before the encoder; the encoder's commit then finishes the file, so
    // its result counts as well.
    if (FAILED(hr = frame->Commit()))
        return hr;
    return encoder->Commit();
}

}  // namespace

void WriteGrayPng(const std::string &path, const unsigned char *pixels, int width, int height)
{
    std::wstring wide = Widen(path);
    // The stream and encoder are locals of Encode and are out of scope before the file is deleted
    // below.
    HRESULT hr = Encode(wide, pixels, width, height);
    if (FAILED(hr)) {
        DeleteFileW(wide.c_str());   // no half-written image left behind
        Fail(Exit::kPngEncode, path.c_str(), static_cast<unsigned>(hr));
    }
}

}  // namespace rvcap

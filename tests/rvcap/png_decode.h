#pragma once
// A PNG file read back through the Windows Imaging Component's decoder.
#include <windows.h>

#include <string>
#include <vector>

namespace rvtest {

struct DecodedImage {
    HRESULT result = E_FAIL;     // S_OK when the file decoded
    bool is_png = false;         // the decoder that took it is the PNG decoder
    bool is_gray8 = false;       // 8 bits per pixel, one gray channel
    UINT width = 0;
    UINT height = 0;
    std::vector<BYTE> pixels;    // rows of width bytes, when is_gray8
};

// Needs COM on the calling thread.
DecodedImage DecodePng(const std::wstring &path);

}  // namespace rvtest

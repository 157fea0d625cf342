#pragma once
// 8-bit grayscale PNG files through the Windows Imaging Component, the encoder Windows
// ships (and Wine provides): nothing of our own touches the file format.
#include <windows.h>

#include <string>
#include <vector>

namespace rvcap {

// The Y plane of a YUY2 frame (Y0 U Y1 V ...): every other byte, WIDTH x HEIGHT of them.
std::vector<unsigned char> LumaOfYuy2(const unsigned char *frame, int width, int height);

// Writes WIDTH x HEIGHT gray pixels, rows of WIDTH bytes, to PATH (UTF-8). Needs COM on
// this thread. Throws the PNG failure, naming PATH.
void WriteGrayPng(const std::string &path, const unsigned char *pixels, int width, int height);

}  // namespace rvcap

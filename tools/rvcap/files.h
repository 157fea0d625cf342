#pragma once
// The files rvcap writes: the folder for captured images, raw flash dumps and truth files.
// Paths are UTF-8; failures throw the file failure with the system's reason.
#include <string>
#include <vector>

namespace rvcap {

// Creates DIR and the folders above it that are missing.
void EnsureDirectory(const std::string &dir);
// DIR and NAME joined with one separator.
std::string JoinPath(const std::string &dir, const std::string &name);
void WriteBinaryFile(const std::string &path, const std::vector<unsigned char> &bytes);
void WriteTextFile(const std::string &path, const std::string &text);
// "STEM-0001.EXTENSION" for NUMBER 1: numbered files that sort in their order.
std::string NumberedFileName(const char *stem, unsigned number, const char *extension);
// PATH as the system resolves it, for messages that say where something went.
std::string FullPath(const std::string &path);

}  // namespace rvcap

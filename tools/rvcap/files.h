#pragma once
// The files rvcap writes: the folder for captured images and raw flash dumps. Paths are
// UTF-8; failures throw the file failure with the system's reason.
#include <string>
#include <vector>

namespace rvcap {

// Creates DIR and the folders above it that are missing.
void EnsureDirectory(const std::string &dir);
// DIR and NAME joined with one separator.
std::string JoinPath(const std::string &dir, const std::string &name);
void WriteBinaryFile(const std::string &path, const std::vector<unsigned char> &bytes);
// PATH as the system resolves it, for messages that say where something went.
std::string FullPath(const std::string &path);

}  // namespace rvcap

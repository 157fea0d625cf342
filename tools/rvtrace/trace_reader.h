#pragma once
// Reads a trace file in one streaming pass: the plain-text header, then the records with
// their text deciphered.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace rvtrace {

enum class ReadStatus {
    kOk,
    kEnd,          // no more records
    kNotATrace,    // the file does not begin as a trace file does
    kTruncated,    // the file ends inside the header or inside a record
    kCorrupt,      // a record head that no library writes
    kReadError,    // the file could not be read
};

struct Record {
    std::uint32_t thread = 0;
    char type = 0;
    std::string text;           // deciphered
    std::uint64_t offset = 0;   // of the record head in the file
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes; 0 at the end. failed is set when reading failed.
    virtual std::size_t Read(void *buffer, std::size_t size, bool &failed) = 0;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(std::FILE *file) : file_(file) {}
    std::size_t Read(void *buffer, std::size_t size, bool &failed) override;

private:
    std::FILE *file_;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Read(void *buffer, std::size_t size, bool &failed) override;

private:
    std::string_view bytes_;
};

class TraceReader {
public:
    explicit TraceReader(ByteSource &source) : source_(source) {}

    // The header lines without their CR LF, the closing "." included.
    ReadStatus ReadHeader(std::vector<std::string> &lines);
    ReadStatus Next(Record &record);
    // What went wrong, for the last status other than kOk and kEnd.
    const std::string &Problem() const { return problem_; }

private:
    // Ensures at least n buffered bytes if the source has them; false otherwise.
    bool Fill(std::size_t n);
    ReadStatus Fail(ReadStatus status, std::string problem);

    ByteSource &source_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;          // first unread byte in buffer_
    std::uint64_t consumed_ = 0;     // file offset of buffer_[start_]
    bool failed_ = false;
    std::string problem_;
};

}  // namespace rvtrace

/*
 * Pulls bytes from a source in chunks into one buffer and cuts header lines and records from its
 * front. ReadHeader has to succeed before the first call of Next, because records start right
 * after the "." line. Both ask Fill for enough bytes, check what arrived, and only then move
 * start_ and consumed_ forward together, which keeps the offsets in problem texts true to the
 * file.
 */
#include "trace_reader.h"

#include <cstring>

#include "trace/trace_cipher.h"

namespace rvtrace {
namespace {

constexpr std::size_t kHeadSize = 7;
constexpr std::size_t kMaxText = 400;
// Header lines are at most 260 bytes; a longer one means this is not a trace file.
constexpr std::size_t kMaxHeaderLine = 260;
constexpr std::size_t kChunk = 64 * 1024;

// strchr also finds the terminating null, so a zero type has to be ruled out first.
bool IsRecordType(char type) { return type && std::strchr("><UEGtTN", type); }

}  // namespace

std::size_t FileSource::Read(void *buffer, std::size_t size, bool &failed)
{
    const std::size_t n = std::fread(buffer, 1, size, file_);
    // A short count alone may just be the end of the file; ferror tells the two apart.
    if (n < size && std::ferror(file_))
        failed = true;
    return n;
}

std::size_t MemorySource::Read(void *buffer, std::size_t size, bool &)
{
    const std::size_t n = size < bytes_.size() ? size : bytes_.size();
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

bool TraceReader::Fill(std::size_t n)
{
    while (buffer_.size() - start_ < n && !failed_) {
        // Drops the bytes already used before reading more, so the buffer does not grow with the
        // file. This moves the data: pointers into buffer_ do not survive a call to Fill.
        if (start_ > 0) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        const std::size_t have = buffer_.size();
        buffer_.resize(have + kChunk);
        const std::size_t got = source_.Read(buffer_.data() + have, kChunk, failed_);
        buffer_.resize(have + got);
        if (got == 0)
            break;
    }
    return buffer_.size() - start_ >= n;
}

ReadStatus TraceReader::Fail(ReadStatus status, std::string problem)
{
    problem_ = std::move(problem);
    return status;
}

ReadStatus TraceReader::ReadHeader(std::vector<std::string> &lines)
{
    static const char kFirstLine[] = "trace3\r\n";
    lines.clear();
    Fill(sizeof kFirstLine - 1);
    if (failed_)
        return Fail(ReadStatus::kReadError, "the file could not be read");
    const std::size_t first = buffer_.size() - start_;
    if (first == 0)
        return Fail(ReadStatus::kNotATrace, "not a trace file: the file is empty");
    const bool prefix = std::memcmp(buffer_.data() + start_, kFirstLine, first < 8 ? first : 8) == 0;
    if (!prefix)
        return Fail(ReadStatus::kNotATrace, "not a trace file: it does not begin with the line \"trace3\"");
    if (first < 8)
        return Fail(ReadStatus::kTruncated, "the file ends inside its first line");

    // The first line was only compared, not consumed, so it is read again here and becomes
    // lines[0].
    for (;;) {
        // The result is ignored because a small file may hold fewer than 260 bytes from here on
        // and still have a complete line.
        Fill(kMaxHeaderLine);
        if (failed_)
            return Fail(ReadStatus::kReadError, "the file could not be read");
        const unsigned char *begin = buffer_.data() + start_;
        const std::size_t available = buffer_.size() - start_;
        // The limit includes CR LF, so a line has at most 258 characters of text. If no line end
        // is found, fewer than 260 available bytes mean the file was cut; otherwise the line is
        // too long.
        const std::size_t limit = available < kMaxHeaderLine ? available : kMaxHeaderLine;
        std::size_t end = 0;
        while (end + 1 < limit && !(begin[end] == '\r' && begin[end + 1] == '\n'))
            ++end;
        if (end + 1 >= limit) {
            if (available < kMaxHeaderLine)
                return Fail(ReadStatus::kTruncated,
                            "the file ends inside its header, at offset " + std::to_string(consumed_ + available));
            return Fail(ReadStatus::kNotATrace, "not a trace file: header line " + std::to_string(lines.size() + 1) +
                                                    " is longer than 260 bytes");
        }
        lines.emplace_back(reinterpret_cast<const char *>(begin), end);
        start_ += end + 2;
        consumed_ += end + 2;
        if (lines.back() == ".")
            return ReadStatus::kOk;
    }
}

ReadStatus TraceReader::Next(Record &record)
{
    Fill(kHeadSize);
    // failed_ is never reset, so after a read error every later call ends here too.
    if (failed_)
        return Fail(ReadStatus::kReadError, "the file could not be read");
    const std::size_t available = buffer_.size() - start_;
    if (available == 0)
        return ReadStatus::kEnd;
    const std::string at = " at offset " + std::to_string(consumed_);
    if (available < kHeadSize)
        return Fail(ReadStatus::kTruncated, "the last record is truncated: its head is cut" + at);
    const unsigned char *head = buffer_.data() + start_;
    const char type = static_cast<char>(head[4]);
    // The length is two bytes, low byte first: 0x90 0x01 is 400, the longest text accepted.
    const std::size_t n = head[5] | static_cast<std::size_t>(head[6]) << 8;
    if (!IsRecordType(type))
        return Fail(ReadStatus::kCorrupt, "a record of unknown type 0x" +
                                              std::string(1, "0123456789ABCDEF"[head[4] >> 4]) +
                                              std::string(1, "0123456789ABCDEF"[head[4] & 15]) + at);
    // A closing record carries no text; Timeline takes the name from the scope it closes.
    if (n > kMaxText || (type == '<' && n != 0))
        return Fail(ReadStatus::kCorrupt, "a record with an impossible length of " + std::to_string(n) + at);
    if (!Fill(kHeadSize + n)) {
        if (failed_)
            return Fail(ReadStatus::kReadError, "the file could not be read");
        return Fail(ReadStatus::kTruncated, "the last record is truncated: " +
                                                std::to_string(buffer_.size() - start_ - kHeadSize) + " of its " +
                                                std::to_string(n) + " text bytes are there" + at);
    }
    // Fetched again because the second Fill may have moved the buffer. The record is written only
    // from here on, so a failed call leaves it untouched.
    head = buffer_.data() + start_;
    record.thread = rv::trace::LoadLittleEndian(head);
    record.type = type;
    record.offset = consumed_;
    record.text.assign(reinterpret_cast<const char *>(head + kHeadSize), n);
    // Deciphers in place. Nothing is carried over from the record before, so each text is
    // deciphered on its own.
    rv::trace::CfbDecipher(reinterpret_cast<unsigned char *>(record.text.data()), n, rv::trace::BuildTraceKey(),
                           rv::trace::BuildTraceInitialBlock());
    start_ += kHeadSize + n;
    consumed_ += kHeadSize + n;
    return ReadStatus::kOk;
}

}  // namespace rvtrace

#pragma once
// The plain-text header of a new trace file, or the continuation record of a continued one.
#include <windows.h>

#include <string>
#include <vector>

#include "trace/trace_state.h"

namespace rv::trace {

constexpr std::size_t kHeaderLineBytes = 260;

// The header's lines, collected and then written together at the start of the file, one
// write call per line.
class CHeaderLines {
public:
    // A line of the library's own making.
    void Add(const char *line);
    // A line whose content comes from outside: longer than 260 bytes, it is cut to its
    // first 258 characters and CR LF.
    void AddCut(const char *line);
    const std::vector<std::string> &Lines() const { return lines_; }
    // Returns the header's size.
    LONGLONG Write() const REQUIRES(*traceLock);

private:
    std::vector<std::string> lines_;
};

// alone: no other process shares the file (this one made the shared end, or there is
// none): the header goes into an empty file, else the continuation record follows what
// is there. Otherwise the continuation record follows the header of the process that made
// the shared end, once that is published.
void WriteTraceHeader(HMODULE module, bool alone);

// The line writers of the header.
void WriteOsLines(CHeaderLines &header);
// False (nothing added) when the version resource cannot be read.
bool WriteFileVersionLine(CHeaderLines &header, HMODULE module);
// Returns the number of products listed.
int WriteProductLines(CHeaderLines &header);
void WriteDateTimeLine(CHeaderLines &header, const SYSTEMTIME &now);

// The OS line for the extended version information.
std::string OsLine(DWORD platform, DWORD major, DWORD minor, BYTE product_type);

}  // namespace rv::trace

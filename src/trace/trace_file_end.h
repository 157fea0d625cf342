#pragma once
// Where the next record goes when several processes append to one trace file.
//
// Seeking to the end and writing are two steps, and Windows file systems as well as Wine
// let two processes find the same end and overwrite each other. So the processes that
// share a file keep its end in a small named shared section, per file name: a writer
// reserves the bytes of its record there with one interlocked add and writes them at the
// reserved offset. A named mutex serialises only the starts (opening, emptying, header).
#include <windows.h>

namespace rv::trace {

struct SharedFileEnd;

// Holds the start mutex of one trace file name for its lifetime (at most 2 s of waiting:
// a process stuck in its start must not keep others from loading the library).
class TraceStartSerialiser {
public:
    explicit TraceStartSerialiser(const wchar_t *file_name);
    ~TraceStartSerialiser();
    TraceStartSerialiser(const TraceStartSerialiser &) = delete;
    TraceStartSerialiser &operator=(const TraceStartSerialiser &) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

// Opens (or creates) the shared end of file_name and reconciles it with the file just
// opened: a new section, or a file emptied by this start, takes the file's size; an
// existing one keeps the larger of its value and the size. Null when the section cannot be
// made; records then go to the end the file reports.
SharedFileEnd *OpenSharedFileEnd(const wchar_t *file_name, HANDLE file, bool emptied);
void CloseSharedFileEnd(SharedFileEnd *end);

// Reserves size bytes at the end; returns their offset.
LONGLONG ReserveFileRange(SharedFileEnd *end, DWORD size);
LONGLONG CurrentFileEnd(const SharedFileEnd *end);

}  // namespace rv::trace

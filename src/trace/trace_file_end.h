#pragma once
// Where the next record goes when several processes append to one trace file.
//
// Seeking to the end and writing are two steps, and Wine (unlike NTFS, even for handles
// that may only append) lets two processes find the same end and overwrite each other.
// So the processes that share a file keep its end in a small named section, per file
// name: a writer reserves the bytes of its record there with one interlocked add and
// writes them at the reserved offset.
//
// The section is made for this account, SYSTEM and Administrators only, and one that
// another account made first is not used. Its value is trusted no further than the file:
// an offset beyond what the file holds, give or take the records in flight, ends its use.
//
// The process that makes the section is the only one with the file open for tracing: it
// alone may empty the file and write the header, and publishes the end when the header is
// there. Processes that join an existing section never empty the file under the others;
// they wait for the end to be published before their first record (never at load).
#include <windows.h>

#include <string>

namespace rv::trace {

struct CSharedFileEnd;

struct CSharedFileEndOpening {
    CSharedFileEnd *end = nullptr;   // null: records go to the end the file reports
    bool created = false;           // no other process shares the file
    std::string ignored;            // why an existing section is not used, when it is not
};

CSharedFileEndOpening OpenSharedFileEnd(const wchar_t *file_name);
void CloseSharedFileEnd(CSharedFileEnd *end);

// The creator's word that the file holds its header (or its old records) up to end.
void PublishFileEnd(CSharedFileEnd *end, LONGLONG file_end);
// True once the end is published; waits at most timeout_ms for it.
bool WaitForPublishedEnd(const CSharedFileEnd *end, DWORD timeout_ms);
// The published end now, 0 while none is.
LONGLONG PublishedEnd(const CSharedFileEnd *end);

// Reserves size bytes at the end; returns their offset.
LONGLONG ReserveFileRange(CSharedFileEnd *end, DWORD size);

}  // namespace rv::trace

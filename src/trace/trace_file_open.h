#pragma once
// Opening the trace file without ever writing through a link: whoever can write into the
// trace folder may have planted a symbolic link, a junction, a hard link or a folder at
// the file's predictable name before the library got there.
#include <windows.h>

#include <string>

namespace rv::trace {

// Opens (or creates, readable and writable only by this account, SYSTEM and
// Administrators) the file at the absolute path name for writing, and empties it when
// recreate is set, but only once the open handle shows a plain file with one name, at
// that very path, of a trusted owner. The invalid handle value otherwise, with why in
// refusal.
HANDLE OpenTraceFile(const wchar_t *name, bool recreate, std::string &refusal);

// Tells a debugger, in one line, why tracing is off although the registry switched it on.
void TellTracingRefused(const std::string &why);
// Tells a debugger, in one line, what tracing does not trust.
void TellTracing(const std::string &what);

}  // namespace rv::trace

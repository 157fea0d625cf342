#pragma once
// The trace file's name: folder, executable, library and session, so that processes of
// one executable in one session share a file.
#include <windows.h>

#include <cstddef>

namespace rv::trace {

constexpr std::size_t kTraceNameUnits = 260;   // terminator included

// <trace_path>\<exe base name>.<library name with extension>.x64.<session>.trc3, built in
// out; each piece is cut where it no longer fits. exe_path and library_path are full
// module paths.
void BuildTraceFileName(const wchar_t *trace_path, const wchar_t *exe_path, const wchar_t *library_path,
                        DWORD session, wchar_t (&out)[kTraceNameUnits]);

}  // namespace rv::trace

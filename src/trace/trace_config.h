#pragma once
// The trace configuration: HKLM\SOFTWARE\Ravenel\Tracing, native view first, then the
// 32-bit view. Read once, at library load.
#include <windows.h>

#include <string>

namespace rv::trace {

struct CTraceConfig {
    bool recreate = true;      // "NewFileAlways" missing or not 0
    int verbosity = 0;         // "Verbosity"
    wchar_t path[260] = {};    // "TracePath", at most 259 characters, absolute
};

constexpr std::size_t kTracePathUnits = sizeof CTraceConfig::path / sizeof(wchar_t);

// False when tracing is off: no key in either view, "DoTrace" missing or 0, "TracePath"
// missing, empty, too long or relative (then refusal says so). A number counts only as a
// REG_DWORD, "TracePath" only as a REG_SZ or a REG_EXPAND_SZ (expanded): a value of
// another type or size is as if it were missing.
bool ReadTraceConfig(CTraceConfig &config, std::string &refusal);

// "X:\..." or "\\server\..." (also "\\?\...").
bool IsAbsolutePath(const wchar_t *path);

}  // namespace rv::trace

#pragma once
// The reader's "in use" mark across all processes of the machine: a named mutex,
// "Global\" followed by the reader's key. Any local user can create that name first, so
// an existing object counts as the mark only when its owner is trusted: this process's
// own account, or a service or administrative account.
#include <windows.h>

#include <string>

#include "common/unique_handle.h"

namespace rv {

enum class ReaderUseMark {
    Taken,     // the mutex is this camera's now
    InUse,     // a trusted process holds it (or it could not be made)
    Foreign,   // another account's object holds the name: not a mark, nothing taken
};

// "Global\" and the key (UTF-8), as a kernel object may be named: a backslash, which
// would name a directory, becomes %5C and a percent sign %25; a name too long for the
// object manager keeps its start and ends in a hash of the whole key.
std::wstring ReaderUseMarkName(const char *key);

// Creates the mark, owned by the calling thread and by this account, SYSTEM and
// Administrators only (everybody may read who owns it).
ReaderUseMark TakeReaderUseMark(const char *key, CUniqueHandle &mutex);

}  // namespace rv

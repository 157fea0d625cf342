#pragma once
// The reader's "in use" mark across all processes of the machine: a named mutex in the
// machine-wide namespace, where any local user may create a name first. An object there
// counts as a mark only when it is a mutex whose owner is trusted: this process's own
// account, or a service or administrative account. Anybody else's object only occupies the
// name.
//
// So that such a squatter can neither deny the reader nor let two trusted processes hold
// it at once, each key has a fixed sequence of names, the same in every process: the key's
// own name first, then numbered fallbacks. An open walks them in order and makes its mark
// at the first free one (a trusted mark on the way: in use). It then looks at every other
// name of the key, and a trusted mark there means in use as well: two opens that took
// different names (a squatter's object went away between their walks) each made their
// mark before looking, so the later look sees the other's, and one of them lets go.
#include <windows.h>

#include <string>

#include "common/unique_handle.h"

namespace rv {

enum class ReaderUseMark {
    Taken,              // the mutex is this camera's now, at the key's own name
    TakenPastSquatter,  // the mutex is this camera's now, at a fallback name
    InUse,              // a trusted process holds one of the names (or it could not be told)
    Unmarked,           // every name is another account's: nothing taken, nobody denied
};

// How many names a key has. A squatter must hold every one of them to leave the reader
// unmarked; each open looks at all of them once.
inline constexpr int kReaderUseMarkNames = 16;

// Name `index` of the key (UTF-8), as a kernel object may be named: "Global\" and the key,
// where a backslash, which would name a directory, becomes %5C and a percent sign %25;
// fallbacks (index 1 and on) end in "%#" and the index, which no key's own name can. A
// name too long for the object manager keeps its start and ends in a hash of the whole key
// (before the fallback's ending).
std::wstring ReaderUseMarkName(const char *key, int index = 0);

// Walks the key's names and creates the mark, owned by the calling thread and by this
// account, SYSTEM and Administrators only (everybody may read who owns it).
ReaderUseMark TakeReaderUseMark(const char *key, CUniqueHandle &mutex);

}  // namespace rv

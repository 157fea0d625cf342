#include "common/loader_lock.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>

namespace rv {

namespace {

// Where the process environment block keeps its pointer to the loader lock, a critical
// section, on 64-bit Windows (and under Wine, which keeps the same layout).
constexpr std::size_t kPebLoaderLockOffset = 0x110;

}  // namespace

bool CallerHoldsLoaderLock()
{
    // The compiler sees the read of the thread's own segment as an access past an array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    const auto *peb = reinterpret_cast<const BYTE *>(NtCurrentTeb()->ProcessEnvironmentBlock);
#pragma GCC diagnostic pop
    if (!peb)
        return false;
    const auto *lock = *reinterpret_cast<RTL_CRITICAL_SECTION *const *>(peb + kPebLoaderLockOffset);
    // Only this thread can make the owner this thread, so the read cannot be torn into a
    // false yes.
    return lock && lock->OwningThread == ULongToHandle(GetCurrentThreadId());
}

}  // namespace rv

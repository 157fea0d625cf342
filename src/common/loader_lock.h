#pragma once
// Whether the calling thread holds the system's loader lock: it is inside a DllMain (a
// host DLL's, or a DLL loaded from one). There no thread can start or end, since each
// must run the DLL entry points under that same lock: whatever waits for a thread to
// start or end waits for good.
namespace rv {

bool CallerHoldsLoaderLock();

}  // namespace rv

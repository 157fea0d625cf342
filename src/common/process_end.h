#pragma once
// Whether the process is ending. When a process ends, the system ends every other thread
// before the library's detach runs: a lock one of them held stays taken for good and an
// event it would have set is never set. From the moment the detach learns this, the
// library's static objects take no lock, wait for nothing and free nothing: memory,
// handles and the reader's "in use" mutex all go back with the process.
namespace rv {

// Called by the library's detach when the process ends (not when it is unloaded).
void MarkProcessEnding();
bool ProcessIsEnding();

}  // namespace rv

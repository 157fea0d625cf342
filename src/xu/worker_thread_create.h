#pragma once
// Creation of a worker thread: through the C runtime (which sets up its per-thread state),
// with the security of the calling thread.
#include <windows.h>

#include <memory>

namespace rv {

using WorkerStartRoutine = unsigned(__stdcall *)(void *);

// An owned self-relative copy of a security descriptor.
class CSelfRelativeSecurityDescriptor {
public:
    // Copies descriptor, absolute or self-relative; false when it cannot be copied.
    bool CopyFrom(PSECURITY_DESCRIPTOR descriptor);
    PSECURITY_DESCRIPTOR Get() const { return bytes_.get(); }
    explicit operator bool() const { return bytes_ != nullptr; }

private:
    std::unique_ptr<BYTE[]> bytes_;
};

// Reads the discretionary access-control list of thread (a kernel object) into out.
bool ReadThreadDacl(HANDLE thread, CSelfRelativeSecurityDescriptor &out);

// Starts start(argument) on a new thread that carries the calling thread's DACL, or
// default security when that cannot be read. Returns the thread handle, not inheritable,
// or null.
HANDLE CreateWorkerThread(WorkerStartRoutine start, void *argument);
// The same with the DACL of source_thread; CreateWorkerThread passes the calling thread.
HANDLE CreateWorkerThreadWithSecurityOf(HANDLE source_thread, WorkerStartRoutine start, void *argument);

}  // namespace rv

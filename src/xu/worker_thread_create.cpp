// Worker thread creation with the calling thread's security.
#include "xu/worker_thread_create.h"

#include <aclapi.h>
#include <process.h>

#include <cstring>
#include <new>

namespace rv {

bool CSelfRelativeSecurityDescriptor::CopyFrom(PSECURITY_DESCRIPTOR descriptor)
{
    bytes_.reset();
    if (!descriptor || !IsValidSecurityDescriptor(descriptor))
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision))
        return false;

    if (control & SE_SELF_RELATIVE) {
        const DWORD length = GetSecurityDescriptorLength(descriptor);
        std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[length]);
        if (!copy)
            return false;
        std::memcpy(copy.get(), descriptor, length);
        bytes_ = std::move(copy);
        return true;
    }

    // An absolute descriptor points into other memory; the first call only sizes it.
    DWORD length = 0;
    MakeSelfRelativeSD(descriptor, nullptr, &length);
    if (length == 0)
        return false;
    std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[length]);
    if (!copy || !MakeSelfRelativeSD(descriptor, copy.get(), &length))
        return false;
    bytes_ = std::move(copy);
    return true;
}

bool ReadThreadDacl(HANDLE thread, CSelfRelativeSecurityDescriptor &out)
{
    PSECURITY_DESCRIPTOR system_copy = nullptr;
    PACL dacl = nullptr;
    const DWORD error = GetSecurityInfo(thread, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &dacl, nullptr, &system_copy);
    bool copied = false;
    if (error == ERROR_SUCCESS)
        copied = out.CopyFrom(system_copy);
    if (system_copy)
        LocalFree(system_copy);
    return copied;
}

HANDLE CreateWorkerThreadWithSecurityOf(HANDLE source_thread, WorkerStartRoutine start, void *argument)
{
    CSelfRelativeSecurityDescriptor security;
    // Without a readable descriptor the thread gets the default security of the process,
    // which is what a thread created by the host itself would get.
    ReadThreadDacl(source_thread, security);

    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = security.Get();
    // Never inheritable: a helper the host starts with inheritance (system(), _popen, a
    // child with redirected pipes) would receive full access to a thread of the host.
    attributes.bInheritHandle = FALSE;

    unsigned thread_id = 0;
    const uintptr_t thread = _beginthreadex(&attributes, 0, start, argument, 0, &thread_id);
    return reinterpret_cast<HANDLE>(thread);
}

HANDLE CreateWorkerThread(WorkerStartRoutine start, void *argument)
{
    return CreateWorkerThreadWithSecurityOf(GetCurrentThread(), start, argument);
}

}  // namespace rv

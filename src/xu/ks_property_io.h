#pragma once
// The record of one property request on the extension unit's kernel handle.
#include <windows.h>

#include "common/com_ptr.h"
#include "common/unique_handle.h"
#include "platform/dshow_interfaces.h"
#include "xu/io_request.h"

namespace rv::xu {

// Everything the device may still write into while a request is in flight. It lives on
// the heap so that a cancelled request that completes late finds it intact; the object
// reference keeps the kernel handle open for as long. A record the device is done with
// serves the next request, event and all.
struct CKsPropertyIo {
    OVERLAPPED overlapped{};
    KSP_NODE request{};
    XuControlBlock block{};
    DWORD returned = 0;
    rv::CUniqueHandle event;
    rv::CComPtr<IKsObject> object;
};

}  // namespace rv::xu

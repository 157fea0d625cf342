#pragma once
// result_tls_slot: the thread-local slot in which ResultApc leaves a request's result for
// the thread that asked. Allocated at load, ahead of the other static objects, and freed
// after them.
#include <windows.h>

class CResultTlsSlot {
public:
    CResultTlsSlot() : index_(TlsAlloc()) {}
    ~CResultTlsSlot()
    {
        if (index_ != TLS_OUT_OF_INDEXES)
            TlsFree(index_);
    }
    CResultTlsSlot(const CResultTlsSlot &) = delete;
    CResultTlsSlot &operator=(const CResultTlsSlot &) = delete;

    DWORD Index() const { return index_; }
    bool IsValid() const { return index_ != TLS_OUT_OF_INDEXES; }

private:
    DWORD index_;
};

extern CResultTlsSlot result_tls_slot;

// The product's seam: straight to the operating system.
#include "platform/os.h"

namespace rv::os {

namespace {

// A configuration-manager call that older Windows lacks, found once; null without it.
FARPROC FindConfigManagerCall(const char *name)
{
    // A copy already in the process is used; otherwise the load looks in the system directory
    // alone, so a file of the same name beside the host is not picked up.
    HMODULE module = GetModuleHandleW(L"cfgmgr32.dll");
    if (!module)
        module = LoadLibraryExW(L"cfgmgr32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace

// The leading :: selects the system's function; without it the wrapper would call itself.
#define RV_OS_CALL(result, name, params, args) \
    result name params { return ::name args; }
// The lookup runs once, at the first call, and its result is kept even when null; from then on the
// wrapper returns the missing value.
#define RV_OS_LATE_CALL(result, name, params, args, missing)                                         \
    result name params                                                                              \
    {                                                                                               \
        using Call = result(WINAPI *) params;                                                       \
        static const Call call = reinterpret_cast<Call>(                                            \
            reinterpret_cast<void (*)()>(FindConfigManagerCall(#name)));                            \
        return call ? call args : (missing);                                                        \
    }
#include "platform/os_calls.inc"
#undef RV_OS_LATE_CALL
#undef RV_OS_CALL

}  // namespace rv::os

/*
 * Loads both DLLs and fills the function tables by name. The constructor stops at a DLL that does
 * not load, but tries every export and keeps the first missing name in error_, which Ok tests.
 * Unload clears the tables before freeing the DLLs, so no pointer into unloaded code stays in
 * them.
 */
#include "support/host_library.h"

#include "support/paths.h"

namespace rvtest {
namespace {

template <class Fn>
bool Resolve(HMODULE module, const char *name, Fn *&fn, std::string &error)
{
    fn = reinterpret_cast<Fn *>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    if (!fn && error.empty())
        error = std::string("missing export ") + name;
    return fn != nullptr;
}

std::wstring FolderOf(const std::wstring &path) { return path.substr(0, path.find_last_of(L'\\')); }

}  // namespace

HostLibrary::HostLibrary(const std::wstring &path)
{
    const std::wstring dll = path.empty() ? SimDllPath() : path;
    // With this flag the DLL's own imports are looked for in its folder first, which needs an
    // absolute path.
    rvuvc_ = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!rvuvc_) {
        error_ = "cannot load rvuvc.dll, error " + std::to_string(GetLastError());
        return;
    }
    // The simulator variant imports rvsim.dll, so this only takes a reference of our own.
    const std::wstring sim = FolderOf(dll) + L"\\rvsim.dll";
    rvsim_ = LoadLibraryExW(sim.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!rvsim_) {
        error_ = "cannot load rvsim.dll, error " + std::to_string(GetLastError());
        return;
    }
#define RVTEST_RESOLVE(name) Resolve(rvuvc_, #name, api_.name, error_);
    RVTEST_FOR_EACH_EXPORT(RVTEST_RESOLVE)
#undef RVTEST_RESOLVE
#define RVTEST_RESOLVE_SIM(name, result, params) Resolve(rvsim_, #name, sim_.name, error_);
    RVTEST_FOR_EACH_SIM_FUNCTION(RVTEST_RESOLVE_SIM)
#undef RVTEST_RESOLVE_SIM
}

HostLibrary::~HostLibrary() { Unload(); }

bool HostLibrary::Unload()
{
    api_ = RvuvcApi{};
    sim_ = RvsimApi{};
    if (rvuvc_) {
        FreeLibrary(rvuvc_);
        rvuvc_ = nullptr;
    }
    if (rvsim_) {
        FreeLibrary(rvsim_);
        rvsim_ = nullptr;
    }
    // FreeLibrary only drops this object's reference: while a second HostLibrary holds the DLL,
    // the result is false.
    return GetModuleHandleW(L"rvuvc.dll") == nullptr;
}

}  // namespace rvtest

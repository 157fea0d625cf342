#pragma once
// The statically linked C++ runtime allocates its emergency pool for exceptions (some
// 70 KiB) when a DLL that carries it loads, and never frees it: each load and unload of
// such a DLL would leave one behind. A DLL gives it back with this at its very end, once
// nothing of it can throw any more.
#include <version>  // names the C++ runtime (__GLIBCXX__ for GCC's)

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres() noexcept;
}
#endif

namespace rv {

inline void FreeRuntimePool()
{
#if defined(__GLIBCXX__)
    __gnu_cxx::__freeres();
#endif
}

}  // namespace rv

// COM object creation on the simulated machine. NOT BUILT YET: no simulated DirectShow
// class exists; every request goes to the system.
#include <objbase.h>

#include "rvsim_seam.h"

extern "C" HRESULT WINAPI rvsim_CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out)
{
    return CoCreateInstance(clsid, outer, context, iid, out);
}

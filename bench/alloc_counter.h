#pragma once
// Counts the heap allocations one thread makes while a counting window is open. The C
// allocation functions are wrapped at link time (--wrap), and operator new of the
// statically linked C++ runtime allocates through them, so the count covers both.
#include <windows.h>

namespace bench {

class AllocationWindow {
public:
    // Opens the window for the calling thread; one window at a time.
    AllocationWindow();
    ~AllocationWindow();
    AllocationWindow(const AllocationWindow &) = delete;
    AllocationWindow &operator=(const AllocationWindow &) = delete;

    // Allocations counted since the window opened (or since the last Pause/Resume pair
    // excluded some).
    long Count() const;
    // Work between Pause and Resume is not counted.
    void Pause();
    void Resume();

private:
    DWORD thread_;
};

// True if a known allocation is seen by the counter; a counter that sees nothing would
// make "allocates nothing" meaningless.
bool AllocationCounterWorks();

}  // namespace bench

// The allocation counter: link-time wrappers of malloc, calloc and realloc.
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t count, size_t size);
void *__wrap_realloc(void *block, size_t size);
}

namespace {

std::atomic<DWORD> countedThread{0};
std::atomic<long> allocations{0};

inline void Note()
{
    // Only the thread under measurement counts; the simulator's and the worker's threads
    // allocate as they please.
    if (countedThread.load(std::memory_order_relaxed) == GetCurrentThreadId())
        allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void *__wrap_malloc(size_t size)
{
    Note();
    return __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size)
{
    Note();
    return __real_calloc(count, size);
}

void *__wrap_realloc(void *block, size_t size)
{
    Note();
    return __real_realloc(block, size);
}

}  // extern "C"

namespace bench {

AllocationWindow::AllocationWindow() : thread_(GetCurrentThreadId())
{
    allocations.store(0);
    countedThread.store(thread_);
}

AllocationWindow::~AllocationWindow() { countedThread.store(0); }

long AllocationWindow::Count() const { return allocations.load(); }

void AllocationWindow::Pause() { countedThread.store(0); }

void AllocationWindow::Resume() { countedThread.store(thread_); }

bool AllocationCounterWorks()
{
    AllocationWindow window;
    // Both must escape, or the compiler may drop the pair of calls.
    auto *probe = new int(1);
    asm volatile("" : : "g"(probe) : "memory");
    delete probe;
    void *raw = std::malloc(16);
    asm volatile("" : : "g"(raw) : "memory");
    std::free(raw);
    return window.Count() >= 2;
}

}  // namespace bench

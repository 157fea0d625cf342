/*
 * Replaces the global new and delete with versions built on malloc that record each block's size.
 * A shared atomic counter rises and falls with blocks of exactly a camera's size, and
 * LiveCameras() reads it. The operators all pass through one allocate and one free function, so
 * both sides apply the same size test.
 */
#include "discovery/live_cameras.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "camera/camera.h"

namespace {

std::atomic<long> g_live{0};

// Each block carries its size in front of it, so unsized deletes can be counted too. The
// header keeps the block as aligned as malloc's own.
constexpr std::size_t kHeader = 16;

// Returns the address just past the header, so the result may only be released through Free, which
// steps back by the same amount.
void *Allocate(std::size_t size) noexcept
{
    auto *block = static_cast<unsigned char *>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::size_t *>(block) = size;
    if (size == sizeof(camera))
        ++g_live;
    return block + kHeader;
}

void Free(void *p) noexcept
{
    if (!p)
        return;
    auto *block = static_cast<unsigned char *>(p) - kHeader;
    if (*reinterpret_cast<std::size_t *>(block) == sizeof(camera))
        --g_live;
    std::free(block);
}

void *AllocateOrThrow(std::size_t size)
{
    if (void *p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

}  // namespace

// The forms are replaced as a set, because a block with a header must not reach a delete that
// knows nothing of it.
void *operator new(std::size_t size) { return AllocateOrThrow(size); }
void *operator new[](std::size_t size) { return AllocateOrThrow(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void operator delete(void *p) noexcept { Free(p); }
void operator delete[](void *p) noexcept { Free(p); }
void operator delete(void *p, std::size_t) noexcept { Free(p); }
void operator delete[](void *p, std::size_t) noexcept { Free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { Free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { Free(p); }

namespace rvtest {

long LiveCameras() { return g_live.load(); }

}  // namespace rvtest

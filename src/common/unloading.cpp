/*
 * Keeps a one-way atomic flag that threads can read without locking.
 */
#include "common/unloading.h"

#include <atomic>

namespace rv {
namespace {

std::atomic<bool> g_unloading{false};

}  // namespace

void MarkUnloading() { g_unloading = true; }

bool Unloading() { return g_unloading.load(); }

}  // namespace rv

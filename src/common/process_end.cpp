/*
 * Holds one process-wide atomic flag that starts false and, once set, stays set.
 */
#include "common/process_end.h"

#include <atomic>

namespace rv {

namespace {

std::atomic<bool> g_processEnding{false};

}  // namespace

void MarkProcessEnding() { g_processEnding.store(true); }

bool ProcessIsEnding() { return g_processEnding.load(); }

}  // namespace rv

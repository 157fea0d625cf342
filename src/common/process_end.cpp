#include "common/process_end.h"

#include <atomic>

namespace rv {

namespace {

std::atomic<bool> process_ending{false};

}  // namespace

void MarkProcessEnding() { process_ending.store(true); }

bool ProcessIsEnding() { return process_ending.load(); }

}  // namespace rv

#pragma once
// A case run with tracing on: the prefix's registry switched on for every level, into a
// folder of this run, while the case's child runs alone; afterwards the child's trace file
// must read to its end with the trace reader. The registry is put back as it was.
#include <memory>
#include <string>
#include <vector>

#include "trace/registry_snapshot.h"

namespace fuzz {

class TracedCase {
public:
    TracedCase();
    ~TracedCase();
    TracedCase(const TracedCase &) = delete;
    TracedCase &operator=(const TracedCase &) = delete;

    // What is wrong with the trace files the child left (none at all is wrong too); the
    // files are deleted.
    std::vector<std::string> CheckFiles();

private:
    std::wstring folder_;
    std::unique_ptr<rvtest::RegistrySnapshot> native_;
    std::unique_ptr<rvtest::RegistrySnapshot> wow_;
};

}  // namespace fuzz

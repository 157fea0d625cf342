#pragma once
// A reader held open by another process: what rvcap meets when a second program uses it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"

namespace rvtest {

// Starts a child of this test executable that opens reader 0 of the machine the test's
// reader description gives, and keeps it open until Release() or destruction.
class ReaderHeldElsewhere {
public:
    ReaderHeldElsewhere();
    ~ReaderHeldElsewhere();
    ReaderHeldElsewhere(const ReaderHeldElsewhere &) = delete;
    ReaderHeldElsewhere &operator=(const ReaderHeldElsewhere &) = delete;

    // Success once the child has the reader open (it is given a minute); otherwise what went wrong.
    ::testing::AssertionResult Holding();
    // Lets go of the reader and waits for the child's end.
    ProgramExit Release();

private:
    std::string ready_name_;
    std::string release_name_;
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    ChildProcess holder_;
    bool released_ = false;
};

}  // namespace rvtest

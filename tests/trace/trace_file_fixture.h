#pragma once
// Unit tests of the trace: a temporary file installed as the process's trace file, and its
// records read back with the trace reader.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "trace_reader.h"

namespace rvtest {

class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Tracing on, into a fresh empty file, with the given Verbosity.
    void StartTrace(int verbosity);
    void StopTrace();
    // The file's bytes as they are now.
    std::string FileBytes() const;
    // All records of the file (which has no header), deciphered; fails the test on a
    // record that does not parse.
    std::vector<rvtrace::Record> Records() const;
    // The records without their time stamps.
    std::vector<rvtrace::Record> RecordsWithoutStamps() const;
    const std::wstring &Path() const { return path_; }

private:
    std::wstring path_;
};

// "type:text" of each record, for compact expectations.
std::vector<std::string> Describe(const std::vector<rvtrace::Record> &records);

}  // namespace rvtest

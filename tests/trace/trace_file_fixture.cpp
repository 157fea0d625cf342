/*
 * Installs a temporary file as the process's trace file and parses what has been written to it.
 * SetUp reserves the path, StartTrace attaches an emptied file, and the reading methods open a
 * handle of their own, so they work while tracing is on. The attached file belongs to the whole
 * process, not to the test object, so TearDown detaches it before the next test.
 */
#include "trace_file_fixture.h"

#include "trace/trace_state.h"

namespace rvtest {

void TraceFileTest::SetUp()
{
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // The 0 makes Windows pick a unique name and create the file, so there is one to delete even
    // if no trace is started.
    ASSERT_NE(GetTempFileNameW(folder, L"trc", 0, file), 0u);
    path_ = file;
}

void TraceFileTest::TearDown()
{
    // Comes first because the trace handle does not share deletion, and DeleteFileW would fail
    // while it is open.
    StopTrace();
    DeleteFileW(path_.c_str());
}

void TraceFileTest::StartTrace(int verbosity)
{
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(rv::trace::AttachTraceFile(file, verbosity, nullptr));
}

void TraceFileTest::StopTrace() { rv::trace::DetachTraceFile(); }

std::string TraceFileTest::FileBytes() const
{
    // Must share writing, or the open fails while the trace still holds its write handle.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

std::vector<rvtrace::Record> TraceFileTest::Records() const
{
    const std::string bytes = FileBytes();
    rvtrace::MemorySource source(bytes);
    // ReadHeader is not called because StartTrace attaches the file without a header.
    rvtrace::TraceReader reader(source);
    std::vector<rvtrace::Record> records;
    rvtrace::Record record;
    rvtrace::ReadStatus status;
    while ((status = reader.Next(record)) == rvtrace::ReadStatus::kOk)
        records.push_back(record);
    EXPECT_EQ(status, rvtrace::ReadStatus::kEnd) << reader.Problem();
    return records;
}

std::vector<rvtrace::Record> TraceFileTest::RecordsWithoutStamps() const
{
    std::vector<rvtrace::Record> records;
    for (const auto &record : Records())
        if (record.type != 't' && record.type != 'T')
            records.push_back(record);
    return records;
}

std::vector<std::string> Describe(const std::vector<rvtrace::Record> &records)
{
    std::vector<std::string> out;
    for (const auto &record : records)
        out.push_back(std::string(1, record.type) + ":" + record.text);
    return out;
}

}  // namespace rvtest

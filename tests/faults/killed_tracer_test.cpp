// A host killed while it writes its trace leaves a file that rvtrace reads up to its last
// whole record, and leaves its reader free for another process.
#include <gtest/gtest.h>

#include <objbase.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decode.h"
#include "faults/sim_host.h"
#include "support/child_process.h"
#include "support/paths.h"
#include "trace/registry_snapshot.h"
#include "trace/trace_texts.h"
#include "trace_reader.h"

namespace {

using rvtest::OneReader;

const wchar_t kTracing[] = L"SOFTWARE\\Ravenel\\Tracing";

std::string ReadWholeFile(const std::wstring &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Opens reader 0, streams as fast as the reader delivers and asks its extension unit
// over and over, all of it traced at the highest verbosity, until it is killed.
RVTEST_CHILD(trace_busily)
{
    if (args.size() != 2)
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    rvtest::HostLibrary lib;
    std::ifstream in(args[0], std::ios::binary);
    std::stringstream description;
    description << in.rdbuf();
    if (!lib.Ok() || lib.Sim().rvsim_configure(description.str().c_str()) != 0)
        return 2;
    const auto &api = lib.Api();
    api.camera_device_enumerate(nullptr, 0);
    camera *cam = api.camera_get_by_index(0);
    camera_format format = {0, 640, 480, 0, 0};
    if (!cam || api.camera_open(cam) != 0 || api.camera_set_format(cam, &format) != 0 ||
        api.camera_start_capture(cam, 3) != 0)
        return 3;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args[1].c_str());
    if (!ready)
        return 4;
    for (int i = 0;; ++i) {
        void *buffer = nullptr;
        if (api.camera_get_image(cam, 1000, &buffer) > 0)
            api.camera_put_image(cam, buffer);
        api.camera_xu_sensor_write(cam, 0x0100, i & 0xFF);
        unsigned char bytes[24];
        api.camera_xu_flash_read(cam, 0x0200, 24, bytes);
        if (i == 20)
            SetEvent(ready);
    }
}

class KilledTracer : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = std::wstring(temp) + L"rvuvc-killed-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    void TearDown() override
    {
        for (const std::wstring &file : Files(L"*"))
            DeleteFileW(file.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    std::vector<std::wstring> Files(const wchar_t *pattern) const
    {
        std::vector<std::wstring> files;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder_ + L"\\" + pattern).c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    files.push_back(folder_ + L"\\" + found.cFileName);
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
        return files;
    }
    // Runs the rvtrace program on `file`: its exit code and output, with the account a
    // failed comparison prints.
    static rvtest::ProgramExit RunRvtrace(const std::wstring &file)
    {
        return rvtest::RunProgram(L"\"" + rvtest::BuildDir() + L"\\bin\\rvtrace.exe\" \"" + file + L"\"", 60000);
    }

    std::wstring folder_;
};

// The whole records at the start of some bytes: how many, where the last one starts, and
// the offset just past it; and the status the reading ended with.
struct WholeRecords {
    std::size_t count = 0;
    std::uint64_t last_start = 0;
    std::uint64_t end = 0;
    rvtrace::ReadStatus status = rvtrace::ReadStatus::kOk;
};

WholeRecords ReadWholeRecords(const std::string &bytes)
{
    rvtrace::MemorySource source(bytes);
    rvtrace::TraceReader reader(source);
    std::vector<std::string> header;
    WholeRecords whole;
    whole.status = reader.ReadHeader(header);
    if (whole.status != rvtrace::ReadStatus::kOk)
        return whole;
    rvtrace::Record record;
    while ((whole.status = reader.Next(record)) == rvtrace::ReadStatus::kOk) {
        ++whole.count;
        whole.last_start = record.offset;
        whole.end = record.offset + 7 + record.text.size();
    }
    return whole;
}

TEST_F(KilledTracer, TraceReadableUpToItsLastWholeRecordReaderFree)
{
    const std::string description = OneReader("fps = 0\nxu = immediate");
    const std::string path = rvtest::WriteTempFile(description, "rvt");
    const std::string event_name = "rvtest_tracing_" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_NE(ready, nullptr);
    {
        rvtest::RegistrySnapshot native(HKEY_LOCAL_MACHINE, kTracing, 0);
        rvtest::RegistrySnapshot wow(HKEY_LOCAL_MACHINE, kTracing, KEY_WOW64_32KEY);
        ASSERT_TRUE(rvtest::SwitchTracingOn(folder_));
        rvtest::ChildProcess child("trace_busily", {path, event_name});
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0) << "the child exited with " << child.Wait(0);
        Sleep(300);   // busy tracing now
        child.Kill();
        EXPECT_EQ(child.Wait(10000), 99);
    }
    CloseHandle(ready);

    // Tracing is switched on for the whole prefix: other tests' processes that load the
    // library meanwhile write files of their own here. Ours is named after this program.
    std::wstring self = rvtest::SelfPath();
    self = self.substr(self.find_last_of(L'\\') + 1);
    self.resize(self.find_last_of(L'.'));
    const std::vector<std::wstring> traces = Files((self + L".rvuvc.dll.*.trc3").c_str());
    ASSERT_EQ(traces.size(), 1u);
    const std::string bytes = ReadWholeFile(traces[0]);

    // As the kill left it: every record whole up to the end, or a cut last one.
    const WholeRecords whole = ReadWholeRecords(bytes);
    EXPECT_GT(whole.count, 100u);
    EXPECT_TRUE(whole.status == rvtrace::ReadStatus::kEnd || whole.status == rvtrace::ReadStatus::kTruncated);
    const rvtest::ProgramExit printed = RunRvtrace(traces[0]);
    EXPECT_EQ(printed, whole.end == bytes.size() ? rvtrace::kExitOk : rvtrace::kExitTruncated);
    EXPECT_NE(printed.out.find("camera_get_image"), std::string::npos);
    EXPECT_NE(printed.out.find(rv::trace_text::capture::kAddBuffer), std::string::npos);

    // Killed in the middle of a write: the file ends inside a record. rvtrace prints every
    // record before the cut and says the last one is cut. The cuts keep part of the last
    // whole record, whatever its length: a byte of it, its header less a byte, its header
    // alone, all of it but a byte.
    const std::uint64_t last_length = whole.end - whole.last_start;
    ASSERT_GT(last_length, 1u);
    const std::wstring cut_file = folder_ + L"\\cut.trc3";
    for (const std::uint64_t kept : {std::uint64_t{1}, std::uint64_t{6}, std::uint64_t{7}, last_length - 1}) {
        if (kept >= last_length)
            continue;
        const std::string cut = bytes.substr(0, static_cast<std::size_t>(whole.last_start + kept));
        const WholeRecords cut_whole = ReadWholeRecords(cut);
        EXPECT_EQ(cut_whole.status, rvtrace::ReadStatus::kTruncated) << kept << " of " << last_length;
        EXPECT_EQ(cut_whole.count, whole.count - 1) << kept << " of " << last_length;
        EXPECT_EQ(cut_whole.end, whole.last_start) << kept << " of " << last_length;
        std::ofstream(cut_file.c_str(), std::ios::binary | std::ios::trunc) << cut;
        const rvtest::ProgramExit cut_printed = RunRvtrace(cut_file);
        EXPECT_EQ(cut_printed, rvtrace::kExitTruncated) << kept << " of " << last_length;
        EXPECT_NE(cut_printed.out.find("camera_get_image"), std::string::npos);
    }

    // The killed holder left the reader free (tracing is off again for this process).
    rvtest::SimHost host(description);
    ASSERT_EQ(host.Error(), "");
    EXPECT_EQ(host.Api().camera_open(host.Camera(0)), 0);
    host.Api().camera_close(host.Camera(0));
    DeleteFileA(path.c_str());
}

}  // namespace

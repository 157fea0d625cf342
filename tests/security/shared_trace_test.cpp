// Processes of one program share one trace file and, through a small named section, its
// end. Whoever in the session makes that name first, or writes a value into it, must not
// decide where the library writes; nor may it stall the library's load. And however the
// processes start and end, the file stays readable to its end.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/this_account.h"
#include "trace/trace_dll_fixture.h"

using namespace trace_dll;

namespace {

constexpr LONGLONG k256GiB = 256LL << 30;

class SharedTrace : public TraceDll {
protected:
    // The library's name for an object of the trace file: a hash of its full path in
    // capitals.
    std::wstring ObjectName(const wchar_t *suffix) const
    {
        const int length = static_cast<int>(file_.size());
        std::wstring upper(file_.size(), L'\0');
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, file_.c_str(), length, upper.data(), length);
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (wchar_t c : upper) {
            hash ^= static_cast<std::uint16_t>(c);
            hash *= 0x100000001b3ull;
        }
        wchar_t name[64];
        swprintf(name, 64, L"Local\\rvuvc.trace.%016llx.%ls", static_cast<unsigned long long>(hash), suffix);
        return name;
    }

    // The shared end made first, with the given owner (an explicit owner stands in for
    // another user under Wine), holding value.
    class ForgedEnd {
    public:
        ForgedEnd(const std::wstring &name, const wchar_t *owner, LONGLONG value)
        {
            const std::wstring sddl = std::wstring(L"O:") + owner + L"D:(A;;GA;;;WD)";
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                      nullptr))
                return;
            SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
            mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(LONGLONG),
                                          name.c_str());
            LocalFree(descriptor);
            if (mapping_)
                view_ = static_cast<volatile LONGLONG *>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(LONGLONG)));
            Set(value);
        }
        ~ForgedEnd()
        {
            if (view_)
                UnmapViewOfFile(const_cast<LONGLONG *>(view_));
            if (mapping_)
                CloseHandle(mapping_);
        }
        ForgedEnd(const ForgedEnd &) = delete;
        ForgedEnd &operator=(const ForgedEnd &) = delete;
        bool Made() const { return view_ != nullptr; }
        void Set(LONGLONG value)
        {
            if (view_)
                *view_ = value;
        }

    private:
        HANDLE mapping_ = nullptr;
        volatile LONGLONG *view_ = nullptr;
    };

    LONGLONG FileSize() const
    {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (!GetFileAttributesExW(file_.c_str(), GetFileExInfoStandard, &data))
            return -1;
        return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
};

}  // namespace

TEST_F(SharedTrace, AForgedEndDecidesNoOffset)
{
    struct Case {
        const char *what;
        std::wstring owner;
        LONGLONG before_load;   // the value when the library loads
        LONGLONG after_load;    // and once it runs (-1: unchanged)
    };
    const Case cases[] = {
        {"another user's, far beyond the file", L"S-1-5-21-1-2-3-1001", k256GiB, -1},
        {"another user's, into the header once loaded", L"S-1-5-21-1-2-3-1001", 0, 8},
        {"this account's, far beyond the file", rvtest::ThisAccountSid(), k256GiB, -1},
        {"this account's, far beyond the file once loaded", rvtest::ThisAccountSid(), 0, k256GiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(file_.c_str());
        ASSERT_TRUE(rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kTracing, 0));
        SwitchOn(0);
        LoadExerciseUnload();   // a trace of an earlier run, continued below
        ForgedEnd forged(ObjectName(L"end"), c.owner.c_str(), c.before_load);
        ASSERT_TRUE(forged.Made());
        {
            Library lib;
            ASSERT_TRUE(lib.Loaded());
            if (c.after_load >= 0)
                forged.Set(c.after_load);
            lib.Exercise();
        }
        EXPECT_LT(FileSize(), 1 << 20);
        const TraceFile trace = Read();   // fails on a header overwritten or a gap
        EXPECT_EQ(trace.header.size(), 11u);
        int opens = 0;
        for (const auto &record : trace.records)
            opens += record.type == '>';
        EXPECT_EQ(opens, 6) << "both runs' scopes";
    }
}

TEST_F(SharedTrace, AnotherUsersEndIsToldToTheDebuggerOnce)
{
    SwitchOn();
    ForgedEnd forged(ObjectName(L"end"), L"S-1-5-21-1-2-3-1001", k256GiB);
    ASSERT_TRUE(forged.Made());
    DebuggerOutput debugger;
    LoadExerciseUnload();
    int told = 0;
    for (const std::string &line : debugger.Strings())
        told += line.find("belongs to another account: ignored") != std::string::npos;
    EXPECT_EQ(told, 1);
}

TEST_F(SharedTrace, NoNamedObjectLengthensTheLoad)
{
    SwitchOn();
    // Names of the file's objects held by somebody else while the library loads: the load
    // waits for none of them (it once waited up to 2 s for the first).
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(holding && release);
    struct Holder {
        std::wstring name;
        HANDLE holding, release;
    } holder{ObjectName(L"start"), holding, release};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void *argument) -> DWORD {
            auto *h = static_cast<Holder *>(argument);
            HANDLE mutex = CreateMutexW(nullptr, TRUE, h->name.c_str());
            SetEvent(h->holding);
            WaitForSingleObject(h->release, INFINITE);
            CloseHandle(mutex);
            return 0;
        },
        &holder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(holding, 10000), WAIT_OBJECT_0);
    ForgedEnd forged(ObjectName(L"end"), L"S-1-5-21-1-2-3-1001", 0);

    const ULONGLONG before = GetTickCount64();
    {
        Library lib;
        EXPECT_TRUE(lib.Loaded());
    }
    const ULONGLONG took = GetTickCount64() - before;
    SetEvent(release);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(holding);
    CloseHandle(release);
    EXPECT_LT(took, 1000u) << "the load waited for another process's object";
    EXPECT_EQ(Read().header.size(), 11u);
}

// A process of the program that starts after args[0] ms, traces args[1] scopes with a
// pause now and then, and ends.
RVTEST_CHILD(shared_trace_writer)
{
    Sleep(static_cast<DWORD>(std::stoul(args.at(0))));
    Library lib;
    if (!lib.Loaded())
        return 2;
    auto *get_vid = lib.Resolve<decltype(camera_get_vid)>("camera_get_vid");
    if (!get_vid)
        return 3;
    const int calls = std::stoi(args.at(1));
    for (int i = 0; i < calls; ++i) {
        get_vid(nullptr);
        if (i % 50 == 0)
            Sleep(1);
    }
    return 0;
}

TEST_F(SharedTrace, ProcessesStartingAtRandomMomentsLeaveAReadableFile)
{
    constexpr int kCalls = 400;
    std::mt19937 random(12345);
    for (long long new_file_always : {1LL, 0LL}) {
        SCOPED_TRACE("NewFileAlways " + std::to_string(new_file_always));
        DeleteFileW(file_.c_str());
        ASSERT_TRUE(rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kTracing, 0));
        SwitchOn(new_file_always);
        int written_in_all = 0;
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const int processes = 2 + round % 2;
            std::vector<std::unique_ptr<rvtest::ChildProcess>> children;
            for (int i = 0; i < processes; ++i) {
                const std::string delay = std::to_string(random() % 40);
                children.push_back(std::make_unique<rvtest::ChildProcess>(
                    "shared_trace_writer", std::vector<std::string>{delay, std::to_string(kCalls)}));
                ASSERT_TRUE(children.back()->Started());
            }
            for (auto &child : children)
                EXPECT_EQ(child->Wait(120000), 0);
            written_in_all += processes * kCalls;
            const TraceFile trace = Read();   // a header, then whole records to the end
            ASSERT_EQ(trace.header.size(), 11u);
            ASSERT_EQ(trace.header[0], "trace3");
            if (new_file_always == 0) {
                int opens = 0;
                for (const auto &record : trace.records)
                    opens += record.type == '>';
                EXPECT_EQ(opens, written_in_all) << "a continued file keeps every record";
            }
        }
    }
}

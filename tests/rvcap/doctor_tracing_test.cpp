// rvcap doctor's tracing check against the registry as the library reads it: the key in
// the 64-bit view or only in the 32-bit one, a folder that is missing, a path that is not
// there. The suite changes HKLM, so it runs alone in the prefix kept for that, and puts
// the key back as it found it.
#include <gtest/gtest.h>

#include <windows.h>

#include "registry_snapshot.h"
#include "rvcap_runner.h"

namespace {

using rvtest::DescribeRun;
using rvtest::ReaderDescription;
using rvtest::RunRvcap;
using rvtest::RvcapRun;
using rvtest::ScratchDir;

constexpr wchar_t kTracingKey[] = L"SOFTWARE\\Ravenel\\Tracing";

// The tracing key of both views saved, then removed, for one test; put back at the end.
class TracingKeyForTest {
public:
    TracingKeyForTest()
        : native_(HKEY_LOCAL_MACHINE, kTracingKey, 0), wow_(HKEY_LOCAL_MACHINE, kTracingKey, KEY_WOW64_32KEY)
    {
        rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kTracingKey, 0);
        rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kTracingKey, KEY_WOW64_32KEY);
    }

    // DoTrace 1 and, unless null, TracePath, in one view.
    static bool Set(REGSAM view, const wchar_t *path)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTracingKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const DWORD on = 1;
        bool ok = RegSetValueExW(key, L"DoTrace", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&on), sizeof on) ==
                  ERROR_SUCCESS;
        if (path)
            ok = ok && RegSetValueExW(key, L"TracePath", 0, REG_SZ, reinterpret_cast<const BYTE *>(path),
                                      static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }

private:
    rvtest::RegistrySnapshot native_;
    rvtest::RegistrySnapshot wow_;
};

RvcapRun Doctor(const ScratchDir &scratch)
{
    ReaderDescription readers(scratch, "[reader]\nserial = " + rvtest::TestSerial('A') + "\nxu = immediate\n");
    return RunRvcap({"doctor", "--seconds", "1"});
}

TEST(RvcapDoctorTracing, AFolderThatIsMissingFailsWithWhatToDo)
{
    ScratchDir scratch;
    TracingKeyForTest key;
    const std::wstring missing = scratch.File(L"no-such-folder");
    ASSERT_TRUE(TracingKeyForTest::Set(0, missing.c_str()));
    RvcapRun run = Doctor(scratch);
    EXPECT_EQ(run.exit_code, 71) << DescribeRun(run);
    EXPECT_NE(run.out.find("  failure  tracing               on into " + rvtest::NarrowUtf8(missing) +
                           ", which is not an existing folder (64-bit view)"),
              std::string::npos)
        << DescribeRun(run);
    EXPECT_NE(run.out.find("create the folder " + rvtest::NarrowUtf8(missing)), std::string::npos) << DescribeRun(run);
}

TEST(RvcapDoctorTracing, TheConfigurationIsReadAsTheLibraryReadsIt)
{
    struct Case {
        const char *what;
        REGSAM view;        // where the key is written; ~0u: nowhere
        bool path;          // with TracePath naming the scratch folder
        const char *found;  // the tracing line from its verdict on
    };
    const Case cases[] = {
        {"no key", ~0u, false, "ok       tracing               off: HKLM\\SOFTWARE\\Ravenel\\Tracing is in neither registry view"},
        {"on, 64-bit view", 0, true, "ok       tracing               on into "},
        {"only in the 32-bit view", KEY_WOW64_32KEY, true, "ok       tracing               on into "},
        {"no TracePath", 0, false, "warning  tracing               off: DoTrace is set but TracePath is missing or empty"},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        TracingKeyForTest key;
        if (c.view != ~0u) {
            ASSERT_TRUE(TracingKeyForTest::Set(c.view, c.path ? scratch.Path().c_str() : nullptr)) << c.what;
        }
        RvcapRun run = Doctor(scratch);
        EXPECT_NE(run.out.find(std::string("\n  ") + c.found), std::string::npos) << c.what << "\n" << DescribeRun(run);
        if (c.path) {
            const std::string view = c.view == 0 ? "(64-bit view)" : "(32-bit view)";
            EXPECT_NE(run.out.find(rvtest::NarrowUtf8(scratch.Path()) + " (writable), verbosity 0, a new file at every start " +
                                   view),
                      std::string::npos)
                << c.what << "\n" << DescribeRun(run);
        }
        EXPECT_NE(run.exit_code, 71) << c.what << "\n" << DescribeRun(run);
    }
}

}  // namespace

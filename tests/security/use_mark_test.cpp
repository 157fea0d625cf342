// The reader's "in use" mark is a named mutex in the machine-wide namespace, where any user
// of any session may create a name first. Another account's object must deny nobody the
// reader; a mark of a trusted process must keep it exclusive, whatever its key holds.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>

#include "common/unique_handle.h"
#include "sim_host.h"
#include "support/child_process.h"

namespace {

std::string ReaderKeys(const std::string &serial) { return "fps = 0\nxu = immediate\nserial = {" + serial + "}\n"; }

std::string OwnSerial(const char *what) { return std::string("use-mark-") + what + "-" + std::to_string(GetCurrentProcessId()); }

// A mutex made first under the mark's name by somebody else: owner and DACL in SDDL.
rv::CUniqueHandle Squat(const std::string &key, const wchar_t *sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return {};
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const std::string name = "Global\\" + key;
    rv::CUniqueHandle squatter(CreateMutexA(&attributes, TRUE, name.c_str()));
    const bool made = squatter && GetLastError() != ERROR_ALREADY_EXISTS;
    LocalFree(descriptor);
    return made ? std::move(squatter) : rv::CUniqueHandle();
}

}  // namespace

// Opens the first reader with serial args[0]; exit code 10 + the result.
RVTEST_CHILD(open_reader_with_serial)
{
    rvtest::ComApartment com;
    rvtest::SimHost host;
    camera *cam = host.Complete() ? host.FirstReader(ReaderKeys(args.at(0))) : nullptr;
    return cam ? 10 + host.camera_open(cam) : 1;
}

TEST(ReaderUseMark, OnlyATrustedOwnersObjectMeansInUse)
{
    // Wine runs every process as one user: an explicit owner stands in for another one.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    alignas(8) BYTE user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    wchar_t *self = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user)->User.Sid, &self));
    const std::wstring this_account = self;
    LocalFree(self);

    const std::wstring open_to_all = L"D:(A;;GA;;;WD)";
    const std::wstring owner_readable = L"D:P(A;;0x00020000;;;WD)";   // READ_CONTROL only
    const std::wstring denying_all = L"D:P";
    struct Case {
        const char *what;
        std::wstring owner, dacl;
        int open;
    };
    const Case cases[] = {
        {"another user's, open to all", L"S-1-5-21-1-2-3-1001", open_to_all, 0},
        {"another user's, its owner readable", L"S-1-5-21-1-2-3-1001", owner_readable, 0},
        {"another user's, denying all", L"S-1-5-21-1-2-3-1001", denying_all, 0},
        {"this account's", this_account, owner_readable, -3},
        {"this account's, open to all", this_account, open_to_all, -3},
        {"SYSTEM's", L"SY", owner_readable, -3},
        {"LocalService's", L"LS", open_to_all, -3},
        {"NetworkService's", L"NS", owner_readable, -3},
    };
    rvtest::ComApartment com;
    rvtest::SimHost host;
    ASSERT_TRUE(host.Complete());
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string serial = OwnSerial("squat") + "-" + std::to_string(++round);
        camera *cam = host.FirstReader(ReaderKeys(serial));
        ASSERT_NE(cam, nullptr);
        const rv::CUniqueHandle squatter = Squat(host.camera_get_filename(cam), (L"O:" + c.owner + c.dacl).c_str());
        ASSERT_TRUE(squatter);
        EXPECT_EQ(host.camera_open(cam), c.open);
        host.camera_close(cam);
    }
}

TEST(ReaderUseMark, AKeyHoldingABackslashStillMarksTheReader)
{
    rvtest::ComApartment com;
    rvtest::SimHost host;
    ASSERT_TRUE(host.Complete());
    const std::string serial = OwnSerial("slash") + "\\a\\b%5C";
    camera *cam = host.FirstReader(ReaderKeys(serial));
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(host.camera_open(cam), 0);
    EXPECT_EQ(rvtest::RunChild("open_reader_with_serial", {serial}), 10 - 3);
    host.camera_close(cam);
    EXPECT_EQ(rvtest::RunChild("open_reader_with_serial", {serial}), 10 + 0);
}

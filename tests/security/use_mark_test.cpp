// The reader's "in use" mark is a named mutex in the machine-wide namespace, where any user
// of any session may create a name first. Another account's object must deny nobody the
// reader, nor let two trusted processes hold it at once; a mark of a trusted process must
// keep it exclusive, whatever its key holds.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/reader_use_mark.h"
#include "common/unique_handle.h"
#include "sim_host.h"
#include "support/child_process.h"
#include "support/squatter.h"
#include "support/this_account.h"

namespace {

std::string ReaderKeys(const std::string &serial) { return "fps = 0\nxu = immediate\nserial = {" + serial + "}\n"; }

std::string OwnSerial(const char *what) { return std::string("use-mark-") + what + "-" + std::to_string(GetCurrentProcessId()); }

const std::wstring kOpenToAll = L"D:(A;;GA;;;WD)";
const std::wstring kOwnerReadable = L"D:P(A;;0x00020000;;;WD)";   // READ_CONTROL only
const std::wstring kDenyingAll = L"D:P";

std::wstring ByAnotherUser(const std::wstring &dacl) { return std::wstring(L"O:") + rvtest::kAnotherUser + dacl; }

std::string EventName(const std::string &what, int child = 0)
{
    return "rvuvc-test-use-mark-" + what + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(child);
}

class ReaderUseMark : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Complete()); }
    // Makes the machine one reader with serial OwnSerial(what). The registry keeps the
    // camera it has for a reader whose path stays, so a test uses one reader and one key.
    bool UseReader(const char *what)
    {
        serial = OwnSerial(what);
        cam = host.FirstReader(ReaderKeys(serial));
        return cam != nullptr;
    }
    std::wstring MarkName(int index = 0) const { return rvtest::UseMarkName(host.camera_get_filename(cam), index); }
    // What a second process makes of the reader: 10 + its open's result.
    rvtest::ProgramExit OpenInAnotherProcess() const { return rvtest::RunChild("open_reader_with_serial", {serial}); }

    rvtest::ComApartment com;
    rvtest::SimHost host;
    std::string serial;
    camera *cam = nullptr;
};

}  // namespace

// Opens the first reader with serial args[0]; exit code 10 + the result.
RVTEST_CHILD(open_reader_with_serial)
{
    rvtest::ComApartment com;
    rvtest::SimHost host;
    camera *cam = host.Complete() ? host.FirstReader(ReaderKeys(args.at(0))) : nullptr;
    return cam ? 10 + host.camera_open(cam) : 1;
}

// Opens the first reader with serial args[0] once event args[1] is set, after setting
// args[2] (ready); sets args[3] (answered) and holds the reader until args[4] (done) is
// set. Exit code 10 + the result of the open.
RVTEST_CHILD(open_reader_at_signal)
{
    rvtest::ComApartment com;
    rvtest::SimHost host;
    camera *cam = host.Complete() ? host.FirstReader(ReaderKeys(args.at(0))) : nullptr;
    const rv::CUniqueHandle go(OpenEventA(SYNCHRONIZE, FALSE, args.at(1).c_str()));
    const rv::CUniqueHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(2).c_str()));
    const rv::CUniqueHandle answered(OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(3).c_str()));
    const rv::CUniqueHandle done(OpenEventA(SYNCHRONIZE, FALSE, args.at(4).c_str()));
    if (!cam || !go || !ready || !answered || !done)
        return 1;
    SetEvent(ready.Get());
    if (WaitForSingleObject(go.Get(), 60000) != WAIT_OBJECT_0)
        return 2;
    const int opened = host.camera_open(cam);
    SetEvent(answered.Get());
    if (WaitForSingleObject(done.Get(), 60000) != WAIT_OBJECT_0)
        return 3;
    host.camera_close(cam);
    return 10 + opened;
}

TEST_F(ReaderUseMark, OnlyATrustedOwnersObjectMeansInUse)
{
    // Wine runs every process as one user: an explicit owner stands in for another one.
    const std::wstring this_account = rvtest::ThisAccountSid();
    ASSERT_FALSE(this_account.empty());

    struct Case {
        const char *what;
        std::wstring owner, dacl;
        rvtest::SquatKind kind;
        int open;
    };
    const Case cases[] = {
        {"another user's, open to all", rvtest::kAnotherUser, kOpenToAll, rvtest::SquatKind::Mutex, 0},
        {"another user's, its owner readable", rvtest::kAnotherUser, kOwnerReadable, rvtest::SquatKind::Mutex, 0},
        {"another user's, denying all", rvtest::kAnotherUser, kDenyingAll, rvtest::SquatKind::Mutex, 0},
        // No mark is anything but a mutex, whoever made it.
        {"another user's event", rvtest::kAnotherUser, kOpenToAll, rvtest::SquatKind::Event, 0},
        {"this account's event", this_account, kOwnerReadable, rvtest::SquatKind::Event, 0},
        {"this account's", this_account, kOwnerReadable, rvtest::SquatKind::Mutex, -3},
        {"this account's, open to all", this_account, kOpenToAll, rvtest::SquatKind::Mutex, -3},
        {"SYSTEM's", L"SY", kOwnerReadable, rvtest::SquatKind::Mutex, -3},
        {"LocalService's", L"LS", kOpenToAll, rvtest::SquatKind::Mutex, -3},
        {"NetworkService's", L"NS", kOwnerReadable, rvtest::SquatKind::Mutex, -3},
    };
    ASSERT_TRUE(UseReader("squat"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const rv::CUniqueHandle squatter = rvtest::Squat(MarkName(), L"O:" + c.owner + c.dacl, c.kind);
        ASSERT_TRUE(squatter);
        EXPECT_EQ(host.camera_open(cam), c.open);
        host.camera_close(cam);
    }
}

// A squatter's object passed over still leaves the reader to one process at a time: while
// the squatter holds its name, and after it has let go of it (its name free again) while
// the first process still holds the reader under a later name.
TEST_F(ReaderUseMark, PastASquattersNameTheReaderStaysWithOneProcess)
{
    struct Case {
        const char *what;
        std::wstring dacl;
        rvtest::SquatKind kind;
    };
    const Case cases[] = {
        {"open to all", kOpenToAll, rvtest::SquatKind::Mutex},
        {"its owner readable", kOwnerReadable, rvtest::SquatKind::Mutex},
        // Nobody else can keep a handle to it, so only the look at every name finds the holder.
        {"denying all", kDenyingAll, rvtest::SquatKind::Mutex},
        {"an event", kOpenToAll, rvtest::SquatKind::Event},
    };
    ASSERT_TRUE(UseReader("past"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rv::CUniqueHandle squatter = rvtest::Squat(MarkName(), ByAnotherUser(c.dacl), c.kind);
        ASSERT_TRUE(squatter);
        ASSERT_EQ(host.camera_open(cam), 0);
        EXPECT_EQ(OpenInAnotherProcess(), 10 - 3) << "beside the squatter";
        squatter.Reset();
        EXPECT_EQ(OpenInAnotherProcess(), 10 - 3) << "after the squatter let go";
        host.camera_close(cam);
        EXPECT_EQ(OpenInAnotherProcess(), 10 + 0) << "after the close";
    }
}

// The one way a squatter can leave the reader unmarked is to hold every name of its key;
// even then it denies nobody the reader.
TEST_F(ReaderUseMark, ASquatterOfEveryNameDeniesNobody)
{
    ASSERT_TRUE(UseReader("every"));
    std::vector<rv::CUniqueHandle> squatters;
    for (int index = 0; index < rv::kReaderUseMarkNames; ++index) {
        squatters.push_back(rvtest::Squat(MarkName(index), ByAnotherUser(kDenyingAll)));
        ASSERT_TRUE(squatters.back()) << index;
    }
    EXPECT_EQ(host.camera_open(cam), 0);
    host.camera_close(cam);
    // One name short of all of them: the mark stands at the last one, and keeps the reader.
    squatters.pop_back();
    ASSERT_EQ(host.camera_open(cam), 0);
    EXPECT_EQ(OpenInAnotherProcess(), 10 - 3);
    host.camera_close(cam);
}

// Processes that open together while the squatter lets go of its name walk the names in
// different states of it: whatever the order, no two of them hold the reader.
TEST_F(ReaderUseMark, ProcessesOpeningWhileTheSquatterLeavesNeverShareTheReader)
{
    constexpr int kChildren = 3;
    const DWORD squatter_leaves_after_ms[] = {0, 5, 20, 60, 150};
    ASSERT_TRUE(UseReader("race"));
    int round = 0;
    for (DWORD leaves_after : squatter_leaves_after_ms) {
        SCOPED_TRACE("the squatter leaves " + std::to_string(leaves_after) + " ms after the start");
        ++round;
        const std::string tag = std::to_string(round);
        rv::CUniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, EventName("go" + tag).c_str()));
        rv::CUniqueHandle done(CreateEventA(nullptr, TRUE, FALSE, EventName("done" + tag).c_str()));
        ASSERT_TRUE(go && done);
        std::vector<rv::CUniqueHandle> ready, answered;
        std::vector<std::unique_ptr<rvtest::ChildProcess>> children;
        for (int child = 0; child < kChildren; ++child) {
            ready.emplace_back(CreateEventA(nullptr, TRUE, FALSE, EventName("ready" + tag, child).c_str()));
            answered.emplace_back(CreateEventA(nullptr, TRUE, FALSE, EventName("answered" + tag, child).c_str()));
            ASSERT_TRUE(ready.back() && answered.back());
        }
        rv::CUniqueHandle squatter = rvtest::Squat(MarkName(), ByAnotherUser(kDenyingAll));
        ASSERT_TRUE(squatter);
        for (int child = 0; child < kChildren; ++child) {
            children.push_back(std::make_unique<rvtest::ChildProcess>("open_reader_at_signal",
                std::vector<std::string>{serial, EventName("go" + tag), EventName("ready" + tag, child),
                                         EventName("answered" + tag, child), EventName("done" + tag)}));
            ASSERT_TRUE(children.back()->Started());
        }
        for (const rv::CUniqueHandle &event : ready)
            ASSERT_EQ(WaitForSingleObject(event.Get(), 60000), WAIT_OBJECT_0) << "a child never got ready";
        SetEvent(go.Get());
        Sleep(leaves_after);
        squatter.Reset();
        for (const rv::CUniqueHandle &event : answered)
            ASSERT_EQ(WaitForSingleObject(event.Get(), 60000), WAIT_OBJECT_0) << "a child's open never answered";
        // Every open has answered and every holder still holds: only now may they close.
        SetEvent(done.Get());
        int holders = 0;
        for (const std::unique_ptr<rvtest::ChildProcess> &child : children) {
            const rvtest::ProgramExit exit = child->Wait(60000);
            EXPECT_TRUE(exit.code == 10 + 0 || exit.code == 10 - 3) << exit.account;
            holders += exit.code == 10 + 0;
        }
        EXPECT_LE(holders, 1) << "processes holding the reader at once";
    }
}

TEST_F(ReaderUseMark, AKeyHoldingABackslashStillMarksTheReader)
{
    ASSERT_TRUE(UseReader("slash\\a\\b%5C"));
    ASSERT_EQ(host.camera_open(cam), 0);
    EXPECT_EQ(OpenInAnotherProcess(), 10 - 3);
    host.camera_close(cam);
    EXPECT_EQ(OpenInAnotherProcess(), 10 + 0);
}

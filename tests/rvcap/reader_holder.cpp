/*
 * Keeps a camera open in a child process while a test runs in the parent. The two meet through a
 * pair of named events: the parent creates them and starts the child with their names, the child
 * opens the camera and sets "ready", then waits for "release" before it closes. Both events are
 * manual-reset, so a signal stays set even if it comes before the other side waits.
 */
#include "reader_holder.h"

#include <objbase.h>

#include <vector>

#include "rvuvc.h"
#include "support/paths.h"

namespace {

constexpr DWORD kHolderWaitMs = 60000;

// The process id keeps test programs running at the same time apart. The child has another id, so
// it is given the names as arguments.
std::string HolderEventName(const char *what)
{
    return std::string("rvcap-test-holder-") + what + "-" + std::to_string(GetCurrentProcessId());
}

}  // namespace

// ARGS are the names of the "ready" and the "release" events.
RVTEST_CHILD(hold_reader_open)
{
    if (args.size() != 2)
        return 2;
    // Each side asks only for the right it uses: to set "ready" and to wait on "release". The exit
    // codes 2 to 5 tell which stage failed.
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args[0].c_str());
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, args[1].c_str());
    HMODULE dll = LoadLibraryExW(rvtest::SimDllPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!ready || !release || !dll)
        return 3;
    // The pointer types come from the header's declarations, so a changed signature there changes
    // the calls here.
    auto resolve = [dll](const char *name) { return reinterpret_cast<void *>(GetProcAddress(dll, name)); };
    auto enumerate = reinterpret_cast<decltype(&camera_device_enumerate)>(resolve("camera_device_enumerate"));
    auto by_index = reinterpret_cast<decltype(&camera_get_by_index)>(resolve("camera_get_by_index"));
    auto open = reinterpret_cast<decltype(&camera_open)>(resolve("camera_open"));
    auto close = reinterpret_cast<decltype(&camera_close)>(resolve("camera_close"));
    if (!enumerate || !by_index || !open || !close)
        return 4;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    enumerate(nullptr, 0);
    camera *cam = by_index(0);
    if (!cam || open(cam) != 0)
        return 5;
    SetEvent(ready);
    // The limit ends the child even if the parent dies without setting the event.
    WaitForSingleObject(release, kHolderWaitMs);
    close(cam);
    CoUninitialize();
    return 0;
}

namespace rvtest {

// The events exist before the child starts, so that it only has to open them.
ReaderHeldElsewhere::ReaderHeldElsewhere()
    : ready_name_(HolderEventName("ready")),
      release_name_(HolderEventName("release")),
      ready_(CreateEventA(nullptr, TRUE, FALSE, ready_name_.c_str())),
      release_(CreateEventA(nullptr, TRUE, FALSE, release_name_.c_str())),
      holder_("hold_reader_open", {ready_name_, release_name_})
{
}

// The child is released and waited for before the handles close, since Release still needs its
// event.
ReaderHeldElsewhere::~ReaderHeldElsewhere()
{
    if (!released_)
        Release();
    if (ready_)
        CloseHandle(ready_);
    if (release_)
        CloseHandle(release_);
}

::testing::AssertionResult ReaderHeldElsewhere::Holding()
{
    if (!ready_ || !release_)
        return ::testing::AssertionFailure() << "the holder's events could not be made: " << GetLastError();
    if (!holder_.Started())
        return ::testing::AssertionFailure() << "the holder did not start";
    // On a timeout or an early exit of the child this waits the full minute, then adds what the
    // child's end tells.
    if (WaitForSingleObject(ready_, kHolderWaitMs) != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << "the holder did not open the reader: " << holder_.Wait(0);
    return ::testing::AssertionSuccess();
}

ProgramExit ReaderHeldElsewhere::Release()
{
    // Set first, so that the destructor does not release a second time.
    released_ = true;
    if (release_)
        SetEvent(release_);
    return holder_.Wait(kHolderWaitMs);
}

}  // namespace rvtest

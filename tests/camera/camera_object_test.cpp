#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "camera/camera.h"
#include "camera/reader_use_mark.h"
#include "camera/sim_machine.h"
#include "support/child_process.h"

// Exit code 0: the mutex could be created afresh; 3: it already existed.
RVTEST_CHILD(create_mutex)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, args.at(0).c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex)
        CloseHandle(mutex);
    return existed ? 3 : (mutex ? 0 : 4);
}

// The grabber is handed the camera's sink, an object apart (grabber_sink_test.cpp): the
// handle is no COM callback a grabber could keep alive.
static_assert(!std::is_base_of_v<ISampleGrabberCB, camera>);
static_assert(!std::is_base_of_v<rv::IFrameSink, camera>);

TEST(CameraObject, ANewCameraIsClosed)
{
    camera cam;
    EXPECT_EQ(cam.State(), rv::CameraState::Closed);
}

TEST(CameraObject, DestroyingAnOpenCameraGivesTheMutexBack)
{
    rvtest::ComApartment com;
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    camera *cam = rvtest::MakeCamera(rvtest::Narrow(rvtest::SimReader(1).path).c_str());
    cam->AddRef();
    ASSERT_EQ(cam->Open(), S_OK);
    const std::string name = rvtest::Narrow(rv::ReaderUseMarkName(cam->Identity().filename));
    EXPECT_EQ(rvtest::RunChild("create_mutex", {name}), 3);
    cam->Release();  // never closed
    EXPECT_EQ(rvtest::RunChild("create_mutex", {name}), 0);
}

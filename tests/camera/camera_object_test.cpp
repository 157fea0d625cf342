#include <gtest/gtest.h>

#include <cstddef>

#include "camera/camera.h"
#include "support/child_process.h"

namespace {
constexpr char kMutexName[] = "Global\\rvuvc-test-camera-object-mutex";
}

// Exit code 0: the mutex could be created afresh; 3: it already existed.
RVTEST_CHILD(create_mutex)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, args.at(0).c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex)
        CloseHandle(mutex);
    return existed ? 3 : (mutex ? 0 : 4);
}

TEST(CameraObject, ANewCameraIsClosedWithItsFrameEventAndSink)
{
    camera cam;
    EXPECT_EQ(cam.State(), rv::CameraState::Closed);
    EXPECT_TRUE(cam.FramesForTesting().HasFrameEvent());
    // The grabber is handed the sink, an object apart: the handle is no COM callback.
    ASSERT_TRUE(cam.SinkForTesting());
    EXPECT_NE(static_cast<void *>(cam.SinkForTesting()), static_cast<void *>(&cam));
}

TEST(CameraObject, QueryInterfaceResultsOfTheGrabberSink)
{
    auto *cam = new camera();
    EXPECT_EQ(cam->AddRef(), 1u);
    rv::CGrabberSink *sink = cam->SinkForTesting();

    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    void *out = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(sink->QueryInterface(IID_IBaseFilter, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    for (const IID *iid : {&IID_IUnknown, &IID_ISampleGrabberCB}) {
        out = nullptr;
        ASSERT_EQ(sink->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void *>(static_cast<ISampleGrabberCB *>(sink)));
        EXPECT_EQ(sink->Release(), 1u);  // the reference QueryInterface added
    }
    EXPECT_EQ(cam->Release(), 0u);  // destroys it
}

TEST(CameraObject, DestroyingAnOpenCameraGivesTheMutexBack)
{
    auto *cam = new camera();
    cam->AddRef();
    cam->HoldReaderForTesting(CreateMutexA(nullptr, TRUE, kMutexName));
    ASSERT_TRUE(cam->HoldsReaderForTesting());
    EXPECT_EQ(rvtest::RunChild("create_mutex", {kMutexName}), 3);
    cam->Release();
    EXPECT_EQ(rvtest::RunChild("create_mutex", {kMutexName}), 0);
}

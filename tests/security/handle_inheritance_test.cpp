// A host that starts a helper with handle inheritance (system(), _popen, redirected
// pipes) while a reader streams must hand it none of the library's handles: a thread
// handle with full access lets the helper run code as the host.
#include <gtest/gtest.h>

#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sim_host.h"
#include "support/child_process.h"

namespace {

// The handle values a process holds, found by asking for every possible value.
std::vector<HANDLE> HandlesOfThisProcess()
{
    std::vector<HANDLE> handles;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            handles.push_back(reinterpret_cast<HANDLE>(value));
    }
    return handles;
}

std::wstring TypeOf(HANDLE handle)
{
    alignas(8) unsigned char buffer[1024] = {};
    ULONG length = 0;
    if (NtQueryObject(handle, static_cast<OBJECT_INFORMATION_CLASS>(2 /* ObjectTypeInformation */), buffer,
                      sizeof buffer, &length) != 0)
        return L"?";
    const auto *name = reinterpret_cast<const UNICODE_STRING *>(buffer);
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

// "value type [thread id]" per handle, the form the child reads back.
std::string Describe(HANDLE handle)
{
    std::ostringstream out;
    const std::wstring type = TypeOf(handle);
    out << reinterpret_cast<ULONG_PTR>(handle) << ' ' << std::string(type.begin(), type.end());
    if (type == L"Thread")
        out << ' ' << GetThreadId(handle);
    return out.str();
}

}  // namespace

// Exit code: how many of the handles described in args the child holds itself, the same
// value naming an object of the same type (for a thread, the same thread).
RVTEST_CHILD(count_inherited_handles)
{
    int received = 0;
    for (const std::string &description : args) {
        std::istringstream in(description);
        ULONG_PTR value = 0;
        std::string type;
        DWORD thread_id = 0;
        in >> value >> type >> thread_id;
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags))
            continue;
        const std::wstring held = TypeOf(handle);
        if (std::string(held.begin(), held.end()) != type)
            continue;
        if (type == "Thread" && GetThreadId(handle) != thread_id)
            continue;
        std::fprintf(stderr, "inherited: %s\n", description.c_str());
        ++received;
    }
    return received;
}

TEST(HandleInheritance, AChildStartedWithInheritanceGetsNoHandleOfAStreamingCamera)
{
    rvtest::ComApartment com;
    rvtest::SimHost host;
    ASSERT_TRUE(host.Complete());
    const std::vector<HANDLE> before = HandlesOfThisProcess();

    camera *cam = host.FirstReader("fps = 0\nxu = immediate\nserial = {inherit-" +
                                   std::to_string(GetCurrentProcessId()) + "}\n");
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(host.camera_open(cam), 0);
    camera_format format = {0, 640, 480, 0, 0};
    ASSERT_EQ(host.camera_set_format(cam, &format), 0);
    ASSERT_EQ(host.camera_start_capture(cam, 3), 0);
    void *image = nullptr;
    ASSERT_EQ(host.camera_get_image(cam, 5000, &image), format.image_size);
    ASSERT_EQ(host.camera_put_image(cam, image), 0);
    EXPECT_EQ(host.camera_xu_get_finger(cam), 0);   // the worker thread has served

    // Every handle made since the reader was enumerated: the camera's events and mutex,
    // its worker thread, the capture graph's threads.
    std::vector<std::string> made;
    for (HANDLE handle : HandlesOfThisProcess()) {
        if (std::find(before.begin(), before.end(), handle) != before.end())
            continue;
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(handle, &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "inheritable: " << Describe(handle);
        made.push_back(Describe(handle));
    }
    ASSERT_FALSE(made.empty());
    // The child is started with bInheritHandles TRUE, as system() starts one.
    EXPECT_EQ(rvtest::RunChild("count_inherited_handles", made), 0);
    host.camera_close(cam);
}

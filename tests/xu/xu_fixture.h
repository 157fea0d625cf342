#pragma once
// Cameras whose extension unit is a simulated reader's node, open as far as the unit goes,
// and a fake owner for driving the worker on its own.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "camera/camera.h"
#include "common/hresult.h"
#include "machine/machine.h"
#include "rvsim.h"
#include "support/test_cameras.h"
#include "xu/xu_node.h"
#include "xu/xu_unit.h"

namespace xutest {

inline ULONGLONG Now() { return GetTickCount64(); }

inline rvsim::ReaderDescription Unit(rvsim::XuBehaviour behaviour, int latency_ms = 1, DWORD fail_code = 0)
{
    rvsim::ReaderDescription reader;
    reader.vid = 0x1ACE;
    reader.pid = 0x000D;
    reader.xu = behaviour;
    reader.xu_latency_ms = latency_ms;
    reader.xu_fail_code = fail_code;
    return reader;
}

// The machine has exactly this reader; returns it.
inline std::shared_ptr<rvsim::Reader> UseReader(const rvsim::ReaderDescription &description)
{
    rvsim::MachineDescription machine;
    machine.readers.push_back(description);
    rvsim::Machine::Instance().Configure(machine);
    return rvsim::Machine::Instance().ReaderAt(0);
}

// A camera with the reader's extension unit as pKsControl, marked open, worker started.
class XuCamera {
public:
    explicit XuCamera(const rvsim::ReaderDescription &description, bool start_worker = true)
        : reader(UseReader(description)), cam(rvtest::MakeCamera("\\\\?\\xu-test"))
    {
        cam->AddRef();
        rv::ComPtr<IKsControl> control;
        node_result = rvsim::CreateExtensionUnitNode(reader, __uuidof(IKsControl), control.PutVoid());
        cam->ChannelForTesting().Bind(std::move(control), static_cast<std::uint32_t>(description.xu_node));
        cam->SetStateForTesting(CameraStateOpen);
        if (start_worker)
            start_result = cam->ChannelForTesting().WorkerForTesting().Start();
    }
    ~XuCamera()
    {
        cam->ChannelForTesting().Stop();
        cam->SetStateForTesting(CameraStateClosed);
        cam->ChannelForTesting().ReleaseControl();
        cam->Release();
    }
    XuCamera(const XuCamera &) = delete;
    XuCamera &operator=(const XuCamera &) = delete;

    std::vector<rvsim::XuRequestRecord> Requests() const { return rvsim::XuRequestsOf(*reader); }

    std::shared_ptr<rvsim::Reader> reader;
    camera *cam;
    HRESULT node_result = E_FAIL;
    int start_result = -1;
};

}  // namespace xutest

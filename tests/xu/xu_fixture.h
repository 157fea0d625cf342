#pragma once
// Channels and cameras whose extension unit is a simulated reader's node, open as far as
// the unit goes.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "api/public_result.h"
#include "camera/camera.h"
#include "xu/xu_channel.h"
#include "common/hresult.h"
#include "machine/machine.h"
#include "rvsim.h"
#include "camera/sim_machine.h"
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

// A bare channel bound to the reader's extension unit, its worker started; it answers
// what the exports would answer for its operations.
class XuChannelUnit {
public:
    explicit XuChannelUnit(const rvsim::ReaderDescription &description, bool start_worker = true)
        : reader(UseReader(description))
    {
        rv::CComPtr<IKsControl> control;
        node_result = rvsim::CreateExtensionUnitNode(reader, __uuidof(IKsControl), control.PutVoid());
        channel.Bind(std::move(control), static_cast<std::uint32_t>(description.xu_node));
        if (start_worker)
            start_result = channel.Start();
    }
    ~XuChannelUnit()
    {
        channel.Stop();
        channel.ReleaseControl();
    }
    XuChannelUnit(const XuChannelUnit &) = delete;
    XuChannelUnit &operator=(const XuChannelUnit &) = delete;

    int XuSensorRead(int address)
    {
        int value = 0;
        const HRESULT hr = channel.SensorRead(address, &value);
        return rv::PublicXuValue(hr, value);
    }
    int XuSensorWrite(int address, int value)
    {
        int result = 0;
        const HRESULT hr = channel.SensorWrite(address, value, &result);
        return rv::PublicXuValue(hr, result);
    }
    int XuFlashRead(int address, int length, void *destination)
    {
        int result = 0;
        const HRESULT hr = channel.FlashRead(address, length, destination, &result);
        return rv::PublicXuValue(hr, result);
    }
    std::vector<rvsim::XuRequestRecord> Requests() const { return rvsim::XuRequestsOf(*reader); }

    std::shared_ptr<rvsim::Reader> reader;
    rv::CXuChannel channel;
    HRESULT node_result = E_FAIL;
    int start_result = -1;
};

// A camera opened on a machine that has just this reader (at the first simulated reader's
// place, offering its formats when the description names none): for what the camera
// itself decides (a closed camera refuses) and the exports.
class XuCamera {
public:
    explicit XuCamera(rvsim::ReaderDescription description)
        : reader(UseReader(AtFirstPlace(std::move(description)))),
          cam(rvtest::MakeCamera(rvtest::Narrow(rvtest::SimReader(1).path).c_str()))
    {
        cam->AddRef();
        open_result = cam->Open();
    }
    ~XuCamera()
    {
        cam->Close();
        cam->Release();
    }
    XuCamera(const XuCamera &) = delete;
    XuCamera &operator=(const XuCamera &) = delete;

    std::vector<rvsim::XuRequestRecord> Requests() const { return rvsim::XuRequestsOf(*reader); }

    rvtest::ComApartment com;
    std::shared_ptr<rvsim::Reader> reader;
    camera *cam;
    HRESULT open_result = E_FAIL;

private:
    static rvsim::ReaderDescription AtFirstPlace(rvsim::ReaderDescription description)
    {
        const rvsim::ReaderDescription first = rvtest::SimReader(1);
        description.path = first.path;
        if (description.formats.empty())
            description.formats = first.formats;
        return description;
    }
};

}  // namespace xutest

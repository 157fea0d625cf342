// The control API of the simulated machine.
#include "rvsim.h"

#include "devtree/interface_notifications.h"
#include "machine/machine.h"

using rvsim::Machine;

extern "C" {

// The text is parsed into a local description, so a refused one leaves the running machine as it
// was and changes only the error text. A success does not clear an earlier error.
int rvsim_configure(const char *description)
{
    rvsim::MachineDescription parsed;
    std::string error;
    if (!description || !rvsim::ParseMachineDescription(description, parsed, error)) {
        Machine::Instance().SetLastError(description ? error : "no description given");
        return -1;
    }
    Machine::Instance().Configure(std::move(parsed));
    return 0;
}

const char *rvsim_last_error(void) { return Machine::Instance().LastError(); }

int rvsim_reader_count(void) { return Machine::Instance().ReaderCount(); }

int rvsim_unplug(int reader)
{
    auto r = Machine::Instance().ReaderAt(reader);
    if (!r)
        return -1;
    // SetPlugged answers false for a reader that is already unplugged, so a repeated call delivers
    // no second removal and still returns 0.
    if (r->SetPlugged(false))
        rvsim::DeliverInterfaceChange(r->Description().path, rvsim::InterfaceChange::Removal);
    return 0;
}

int rvsim_plug(int reader)
{
    auto r = Machine::Instance().ReaderAt(reader);
    if (!r)
        return -1;
    if (r->SetPlugged(true))
        rvsim::DeliverInterfaceChange(r->Description().path, rvsim::InterfaceChange::Arrival);
    return 0;
}

int rvsim_sensor_peek(int reader, int reg)
{
    auto r = Machine::Instance().ReaderAt(reader);
    // The range check comes before the cast, which would otherwise fold 0x10000 onto register 0.
    if (!r || reg < 0 || reg > 0xFFFF)
        return -1;
    return r->SensorRead(static_cast<std::uint16_t>(reg));
}

int rvsim_xu_request_count(int reader)
{
    auto r = Machine::Instance().ReaderAt(reader);
    return r ? static_cast<int>(r->xu_requests.load()) : -1;
}

// Zero stands both for no frames yet and for a position without a reader, since the unsigned
// result has no room for -1.
unsigned rvsim_frames_delivered(int reader)
{
    auto r = Machine::Instance().ReaderAt(reader);
    return r ? r->frames_delivered.load() : 0;
}

}  // extern "C"

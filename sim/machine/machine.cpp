/*
 * Holds the live state of the simulated readers and the single machine that owns the current set.
 * The machine is built on first use from the startup description, and Configure later swaps in a
 * whole new set. Readers are handed out as shared pointers, so a caller's reader stays usable
 * after a swap. Each reader guards its registers, flash and unplug listeners with its own mutex,
 * and the machine's mutex covers the reader list, the description and the last error text.
 */
#include "machine/machine.h"

#include <algorithm>
#include <cstdlib>

namespace rvsim {

Reader::Reader(ReaderDescription description, int position)
    : description_(std::move(description)), position_(position), sensor_(65536, 0), flash_(65536)
{
    // A fixed pattern comes first: address 0 holds 11, address 1 holds 48, and address 7 holds 270
    // & 0xFF = 14. The image and then the single runs are written over it, so the later source
    // wins.
    for (std::size_t a = 0; a < flash_.size(); ++a)
        flash_[a] = static_cast<std::uint8_t>((a * 37 + 11) & 0xFF);
    std::copy(description_.flash_image.begin(), description_.flash_image.end(), flash_.begin());
    for (const auto &[reg, value] : description_.sensor)
        sensor_[reg] = value;
    for (const auto &[start, bytes] : description_.flash) {
        // A run that passes the end wraps: two bytes starting at FFFF land at FFFF and 0000.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            flash_[(start + i) & 0xFFFF] = bytes[i];
    }
}

bool Reader::SetPlugged(bool plugged)
{
    // The exchange tests and sets in one step, so of two threads unplugging at once only one goes
    // on to call the listeners.
    if (plugged_.exchange(plugged) == plugged)
        return false;
    if (plugged)
        return true;
    // The listeners are copied under the lock and called without it, because the mutex is not
    // recursive and a listener may read a register or remove itself.
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[token, listener] : unplug_listeners_)
            listeners.push_back(listener);
    }
    for (const auto &listener : listeners)
        listener();
    return true;
}

std::uint8_t Reader::SensorRead(std::uint16_t reg)
{
    std::lock_guard lock(mutex_);
    return sensor_[reg];
}

void Reader::SensorWrite(std::uint16_t reg, std::uint8_t value)
{
    std::lock_guard lock(mutex_);
    sensor_[reg] = value;
}

std::uint8_t Reader::FlashRead(std::uint16_t address)
{
    std::lock_guard lock(mutex_);
    return flash_[address];
}

int Reader::AddUnplugListener(std::function<void()> listener)
{
    std::lock_guard lock(mutex_);
    const int token = next_listener_++;
    unplug_listeners_.emplace(token, std::move(listener));
    return token;
}

void Reader::RemoveUnplugListener(int token)
{
    std::lock_guard lock(mutex_);
    unplug_listeners_.erase(token);
}

Machine &Machine::Instance()
{
    static Machine machine;
    return machine;
}

Machine::Machine()
{
    MachineDescription description;
    std::string error;
    if (!StartupMachineDescription(description, error)) {
        // The machine stays empty; a developer wondering why looks at the debugger's
        // output (and the library writes the reason into its trace).
        OutputDebugStringA(("rvsim: the machine has no readers: " + error + "\n").c_str());
        // Set without the lock, since no other thread can get the instance until its construction
        // is done.
        last_error_ = std::move(error);
    }
    Configure(std::move(description));
}

void Machine::Configure(MachineDescription description)
{
    // The new readers are built before the lock is taken. After the swap this vector holds the old
    // ones and is destroyed after the lock is released, so their destructors run outside it.
    std::vector<std::shared_ptr<Reader>> readers;
    for (std::size_t i = 0; i < description.readers.size(); ++i)
        readers.push_back(std::make_shared<Reader>(description.readers[i], static_cast<int>(i)));
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
    readers_.swap(readers);
}

int Machine::ReaderCount()
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(readers_.size());
}

std::shared_ptr<Reader> Machine::ReaderAt(int position)
{
    std::lock_guard lock(mutex_);
    if (position < 0 || position >= static_cast<int>(readers_.size()))
        return nullptr;
    return readers_[static_cast<std::size_t>(position)];
}

std::vector<std::shared_ptr<Reader>> Machine::PluggedReaders()
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Reader>> plugged;
    for (const auto &reader : readers_) {
        if (reader->IsPlugged())
            plugged.push_back(reader);
    }
    return plugged;
}

bool Machine::DeviceSetUnavailable()
{
    std::lock_guard lock(mutex_);
    return description_.device_set_unavailable;
}

bool Machine::FailPoint(const char *name)
{
    std::lock_guard lock(mutex_);
    return description_.fail_points.count(name) != 0;
}

void Machine::SetLastError(std::string message)
{
    std::lock_guard lock(mutex_);
    last_error_ = std::move(message);
}

// The pointer leads into last_error_, so it holds only until the next SetLastError.
const char *Machine::LastError()
{
    std::lock_guard lock(mutex_);
    return last_error_.c_str();
}

}  // namespace rvsim

#pragma once
// The simulated machine: the attached readers, their description and their live state.
// Every part of the simulator (device tree, DirectShow objects, extension unit) reads the
// readers from here.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine/recorded_media.h"
#include "print/finger.h"
#include "print/impression_profile.h"
#include "print/placements.h"

namespace rvsim {

enum class DeviceState { Started, Stopped, Disabled, Unknown };
enum class XuBehaviour { Immediate, Pending, Hang, Fail };
// What a GET of the extension unit hands back besides the answer's bytes.
enum class XuReply { Exact, Short, Long, OtherSelector };
// How long the samples a hostile capture filter sends are beside their format's size.
enum class SampleLength { Exact, Short, Long, Zero };
// The DevicePath of a reader's DirectShow moniker beside its interface path.
enum class MonikerPath { Same, None, OtherCase };

struct StreamCapability {
    int width = 0;
    int height = 0;
    int bits = 16;
};

// One [reader] section with every default applied and every derived text resolved.
struct ReaderDescription {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::wstring hardware_id;   // multi-string: strings separated by L'\0', no final extra NUL
    std::wstring parent_id;
    std::wstring instance_id;   // the capture device's own instance ID
    std::wstring path;
    std::optional<std::wstring> friendly_name;
    std::optional<std::wstring> device_desc;
    std::optional<std::wstring> manufacturer;
    DeviceState state = DeviceState::Started;
    bool has_parent = true;
    bool has_interface = true;
    bool directshow = true;
    std::vector<StreamCapability> formats;
    int fps = 30;
    int xu_node = 2;            // -1: no extension-unit node
    XuBehaviour xu = XuBehaviour::Pending;
    DWORD xu_fail_code = 0;
    int xu_latency_ms = 1;
    // Hostile readers: texts without their terminators, odd monikers, a unit whose replies
    // are short, long or for the other selector, that ignores cancellation, or that fails
    // every Nth request.
    bool terminators = true;
    MonikerPath moniker_path = MonikerPath::Same;
    XuReply xu_reply = XuReply::Exact;
    bool xu_cancel_late = false;
    int xu_fail_every = 0;
    // Hostile capture filters: capabilities beyond every sane geometry, image sizes that
    // disagree with their dimensions, samples cut, padded or empty, bursts and gaps, and a
    // sample that arrives after Stop.
    std::vector<StreamCapability> odd_formats;   // offered after `formats`, never checked
    int image_size_delta = 0;                    // added to every capability's image size
    SampleLength sample_length = SampleLength::Exact;
    int sample_length_every = 1;                 // which samples: every Nth
    int burst = 0;                               // frames sent at once after every 10th
    int gap_ms = 0;                              // pause after every 10th frame
    bool late_sample = false;
    std::map<std::uint16_t, std::uint8_t> sensor;               // initial register values
    std::map<std::uint16_t, std::vector<std::uint8_t>> flash;   // initial flash runs
    // A reader recorded in the field: its flash from address 0 on (flash.AAAA runs go on
    // top), and its frames, sent instead of the synthetic finger while a stream has their
    // size.
    std::vector<std::uint8_t> flash_image;
    std::shared_ptr<const RecordedFrames> frames;
    print::FingerSpec finger;                   // the finger its frames show
    std::vector<print::Placement> placements;   // when it lands after a stream starts
    // How hard its impressions are; without the keys, the easy profile, whose empty
    // sensor is the even grey field of the frame contract.
    print::ImpressionSettings impressions =
        print::SettingsForProfile(print::ImpressionProfile::Easy, print::SensorKind::Optical);
};

struct MachineDescription {
    bool device_set_unavailable = false;
    std::set<std::string> fail_points;
    std::vector<ReaderDescription> readers;
};

// Parses a reader description; on refusal returns false and names the line in error.
// Relative file names in it (frames, flash_file) are taken from `folder`, the description
// file's own; without one, from the current folder.
bool ParseMachineDescription(const std::string &text, MachineDescription &out, std::string &error,
                             const std::wstring &folder = std::wstring());
// The machine of a host that sets no description: one reader with every default.
MachineDescription DefaultMachineDescription();
// Reads and parses a description file; on refusal returns false with the reason in error.
bool LoadMachineDescriptionFile(const std::wstring &path, MachineDescription &out, std::string &error);
// The machine at first use: the file named by RVSIM_READERS, else the default machine.
// When the file cannot be read or parsed, out is left empty and error says why.
bool StartupMachineDescription(MachineDescription &out, std::string &error);

// Live state of one reader. Shared by every object that stands for it, so an unplugged
// reader's objects stay valid.
class Reader {
public:
    explicit Reader(ReaderDescription description, int position);

    const ReaderDescription &Description() const { return description_; }
    int Position() const { return position_; }

    bool IsPlugged() const { return plugged_.load(); }
    // False when the reader was so already.
    bool SetPlugged(bool plugged);

    std::uint8_t SensorRead(std::uint16_t reg);
    void SensorWrite(std::uint16_t reg, std::uint8_t value);
    std::uint8_t FlashRead(std::uint16_t address);

    std::atomic<long> xu_requests{0};
    // Instances of the extension unit's node that exist: what hosts still hold of the unit.
    std::atomic<int> xu_nodes_alive{0};
    std::atomic<unsigned> frames_delivered{0};
    // Where the streaming thread's time goes, in performance-counter ticks, for the
    // benchmark: taking a buffer from the allocator and filling it, and the downstream
    // Receive (everything the graph and the host do with the sample).
    std::atomic<long long> fill_ticks{0};
    std::atomic<long long> receive_ticks{0};

    // Every placement of the finger is an impression of its own, numbered from 1 for the
    // reader's first; the number decides the impression's transform.
    int NextImpression() { return ++impressions_; }
    int ImpressionCount() const { return impressions_.load(); }

    // Called (outside any lock of the reader) when the reader is unplugged.
    int AddUnplugListener(std::function<void()> listener);
    void RemoveUnplugListener(int token);

private:
    ReaderDescription description_;
    int position_;
    std::atomic<bool> plugged_{true};
    std::atomic<int> impressions_{0};
    std::mutex mutex_;
    std::vector<std::uint8_t> sensor_;
    std::vector<std::uint8_t> flash_;
    std::map<int, std::function<void()>> unplug_listeners_;
    int next_listener_ = 1;
};

class Machine {
public:
    static Machine &Instance();

    // Replaces the machine; readers of the old one stay alive while objects hold them.
    void Configure(MachineDescription description);
    int ReaderCount();
    std::shared_ptr<Reader> ReaderAt(int position);
    // The readers currently attached, in device-installer order.
    std::vector<std::shared_ptr<Reader>> PluggedReaders();
    bool DeviceSetUnavailable();
    bool FailPoint(const char *name);

    void SetLastError(std::string message);
    const char *LastError();

    // Sample Grabber callbacks replaced while the grabber was not stopped. The system's
    // grabber swaps and releases its callback without a lock while its streaming thread
    // may be calling it, so a host should change it only on a stopped graph.
    std::atomic<unsigned> callbacks_replaced_while_streaming{0};
    // Capture filters that left their graph, or went, while not stopped: a graph let go
    // while it runs, unless its own last release stops it first.
    std::atomic<unsigned> capture_filters_left_unstopped{0};

private:
    Machine();
    std::mutex mutex_;
    MachineDescription description_;
    std::vector<std::shared_ptr<Reader>> readers_;
    std::string last_error_;
};

}  // namespace rvsim

// Reader descriptions of the simulated machine: defaults and derived texts, refusals
// naming the line, and the description a process starts with (RVSIM_READERS).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "machine/machine.h"
#include "rvsim.h"
#include "rvuvc_build_settings.h"
#include "support/child_process.h"

using rvsim::MachineDescription;
using rvsim::ParseMachineDescription;
using rvsim::ReaderDescription;

namespace {

// The expected texts are built from the build's own vendor number, so they still match when that
// setting changes. The format picks the letter case: the ids want upper-case digits, the interface
// path lower-case ones, both padded to four.
std::wstring MakerHex(const wchar_t *format)
{
    wchar_t text[32];
    std::swprintf(text, 32, format, RVUVC_MAKER_VID);
    return text;
}

// EXPECT is used because the ASSERT macros cannot return from a function with a result. After a
// refused text the caller still gets a description, so tests check readers.size() before they
// index it.
MachineDescription Parse(const std::string &text)
{
    MachineDescription description;
    std::string error;
    EXPECT_TRUE(ParseMachineDescription(text, description, error)) << error;
    return description;
}

}  // namespace

TEST(ReaderDescription, DefaultsAndDerivedTexts)
{
    // Blank lines and lines starting with # or ;, even indented, add nothing, so two bare [reader]
    // headers give two readers made of defaults.
    const MachineDescription m = Parse("# two readers\n[reader]\n\n  ; nothing set\n[reader]\n");
    ASSERT_EQ(m.readers.size(), 2u);
    EXPECT_FALSE(m.device_set_unavailable);
    EXPECT_TRUE(m.fail_points.empty());

    // The second reader is examined because its position shows up in the derived texts: index 1
    // becomes {00000002} in the parent id and 0002 in the path. That number keeps two readers with
    // the same vid and pid apart.
    const ReaderDescription &r = m.readers[1];
    EXPECT_EQ(r.vid, RVUVC_MAKER_VID);
    EXPECT_EQ(r.pid, 0x000D);
    EXPECT_EQ(r.hardware_id, L"USB\\VID_" + MakerHex(L"%04X") + L"&PID_000D&REV_0100&MI_00");
    EXPECT_EQ(r.parent_id, L"USB\\VID_" + MakerHex(L"%04X") + L"&PID_000D\\{00000002}");
    EXPECT_EQ(r.path, L"\\\\?\\usb#vid_" + MakerHex(L"%04x") +
                          L"&pid_000d&mi_00#7&1a2b3c&0&0002#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
    EXPECT_EQ(r.friendly_name, L"USB Camera");
    EXPECT_EQ(r.device_desc, L"USB Video Device");
    EXPECT_EQ(r.manufacturer, L"Generic");
    EXPECT_EQ(r.state, rvsim::DeviceState::Started);
    // Joined with &&, so a single flag that is off by default fails the line.
    EXPECT_TRUE(r.has_parent && r.has_interface && r.directshow);
    ASSERT_EQ(r.formats.size(), 2u);
    EXPECT_EQ(r.formats[0].width, 640);
    EXPECT_EQ(r.formats[0].height, 480);
    EXPECT_EQ(r.formats[1].width, 320);
    EXPECT_EQ(r.formats[1].bits, 16);
    EXPECT_EQ(r.fps, 30);
    EXPECT_EQ(r.xu_node, 2);
    EXPECT_EQ(r.xu, rvsim::XuBehaviour::Pending);
    EXPECT_EQ(r.xu_latency_ms, 1);
    EXPECT_TRUE(r.sensor.empty());
    EXPECT_TRUE(r.flash.empty());

    // The built-in description holds one reader, whereas a parsed text holds as many as it has
    // [reader] sections.
    EXPECT_EQ(rvsim::DefaultMachineDescription().readers.size(), 1u);
}

TEST(ReaderDescription, EveryKeySet)
{
    // The text mixes line endings, padding around keys and values, and both cases of hex digits on
    // purpose; the expectations below show that none of it reaches the stored values.
    const MachineDescription m = Parse(
        "[machine]\n"
        "device_set = unavailable\n"
        "fail = Run ,SetFormat, FilterGraph\n"
        "[reader]\r\n"
        "  vid =  2B7E \r\n"
        "pid=0001\n"
        "rev = none\n"
        "parent_vid = 1\n"
        "parent_pid = ffff\n"
        "serial = {AbC}\n"
        "friendly_name = Caf\xC3\xA9 # not a comment\n"
        "device_desc = none\n"
        "manufacturer = Northwind ; Imaging\n"
        "state = disabled\n"
        "parent = no\n"
        "interface = no\n"
        "directshow = no\n"
        "formats = 1280x720x16   8x8x24\n"
        "fps = 0\n"
        "xu_node = none\n"
        "xu = fail:31\n"
        "xu_latency_ms = 250\n"
        "sensor.F000 = 1\n"
        "sensor.2 = ff\n"
        "flash.FFFE = 01 02 a0\n"
        "[reader]\n"
        "serial = none\n"
        "hardware_id = A\\B | C=D\n"
        "path = \\\\?\\x#y=z\n"
        "xu = hang\n"
        "[reader]\n"
        "parent_id = ROOT\\IMAGE\\0000\n"
        "xu = immediate\n");
    EXPECT_TRUE(m.device_set_unavailable);
    // Names are split at commas and trimmed, so "Run ,SetFormat, FilterGraph" gives three names
    // without spaces.
    EXPECT_EQ(m.fail_points, (std::set<std::string>{"Run", "SetFormat", "FilterGraph"}));
    ASSERT_EQ(m.readers.size(), 3u);

    const ReaderDescription &a = m.readers[0];
    EXPECT_EQ(a.vid, 0x2B7E);
    EXPECT_EQ(a.pid, 0x0001);
    // With rev = none the whole &REV_ part drops out of the id instead of leaving an empty one.
    EXPECT_EQ(a.hardware_id, L"USB\\VID_2B7E&PID_0001&MI_00");
    // The parent's own vid and pid replace the reader's in this text alone: 1 is padded to 0001
    // and ffff is raised to FFFF, while the serial keeps its case and braces.
    EXPECT_EQ(a.parent_id, L"USB\\VID_0001&PID_FFFF\\{AbC}");
    // The value is read as UTF-8, so bytes C3 A9 become one character. A # after the start of a
    // value belongs to it, and so does the ; in the manufacturer below.
    EXPECT_EQ(a.friendly_name, L"Caf\u00E9 # not a comment");
    // The word none makes the text absent, which differs from a text that is present but empty.
    EXPECT_FALSE(a.device_desc.has_value());
    EXPECT_EQ(a.manufacturer, L"Northwind ; Imaging");
    EXPECT_EQ(a.state, rvsim::DeviceState::Disabled);
    EXPECT_FALSE(a.has_parent || a.has_interface || a.directshow);
    ASSERT_EQ(a.formats.size(), 2u);
    EXPECT_EQ(a.formats[0].width, 1280);
    EXPECT_EQ(a.formats[1].bits, 24);
    EXPECT_EQ(a.fps, 0);
    // No extension node is stored as -1, so code that uses xu_node must test for it first.
    EXPECT_EQ(a.xu_node, -1);
    EXPECT_EQ(a.xu, rvsim::XuBehaviour::Fail);
    // The number after fail: is decimal: 31 stays 31, unlike the hex values of vid, sensor and
    // flash.
    EXPECT_EQ(a.xu_fail_code, 31u);
    EXPECT_EQ(a.xu_latency_ms, 250);
    // Addresses and values are hex without a prefix, so sensor.2 = ff stores 0xFF at 0x0002.
    // Comparing the whole map also catches a stray extra entry.
    EXPECT_EQ(a.sensor, (std::map<std::uint16_t, std::uint8_t>{{0xF000, 0x01}, {0x0002, 0xFF}}));
    EXPECT_EQ(a.flash.at(0xFFFE), (std::vector<std::uint8_t>{0x01, 0x02, 0xA0}));

    const ReaderDescription &b = m.readers[1];
    // The bar in the value becomes a NUL between two strings. The explicit length 7 is needed,
    // since a plain literal would end at that NUL and compare just the first three characters.
    EXPECT_EQ(b.hardware_id, std::wstring(L"A\\B\0C=D", 7));  // the strings of the multi-string
    EXPECT_EQ(b.parent_id.find(L'{'), std::wstring::npos);
    // The line is split at its first equals sign, so a later one stays in the value.
    EXPECT_EQ(b.path, L"\\\\?\\x#y=z");
    EXPECT_EQ(b.xu, rvsim::XuBehaviour::Hang);
    // A parent_id given outright replaces the derived text completely, with no vid, pid or serial
    // added.
    EXPECT_EQ(m.readers[2].parent_id, L"ROOT\\IMAGE\\0000");
    EXPECT_EQ(m.readers[2].xu, rvsim::XuBehaviour::Immediate);
}

TEST(ReaderDescription, HostileKeys)
{
    // A key ending in _length sets the final size of its text: a longer text is cut and a shorter
    // one is repeated from its start until it fits. The same rule is tried on plain names, a
    // serial, a path and a multi-string.
    const MachineDescription m = Parse(
        "[reader]\n"
        "terminators = no\nmoniker_path = case\nxu_reply = selector\nxu_cancel = late\nxu_fail_every = 3\n"
        "friendly_name = ab\nfriendly_name_length = 5\n"
        "device_desc_length = 0\n"
        "manufacturer = long name\nmanufacturer_length = 4\n"
        "serial = {0123}\nserial_length = 6\n"
        "path = \\\\?\\p\npath_length = 300\n"
        "[reader]\n"
        "moniker_path = none\nxu_reply = short\nhardware_id = AB|C\nhardware_id_length = 7\n"
        "parent_id = USB\\X\nparent_id_length = 2\nfriendly_name = none\nfriendly_name_length = 9\n"
        "[reader]\n"
        "xu_reply = long\nxu_cancel = honoured\nterminators = yes\nmoniker_path = same\n");
    ASSERT_EQ(m.readers.size(), 3u);
    const ReaderDescription &a = m.readers[0];
    EXPECT_FALSE(a.terminators);
    EXPECT_EQ(a.moniker_path, rvsim::MonikerPath::OtherCase);
    EXPECT_EQ(a.xu_reply, rvsim::XuReply::OtherSelector);
    EXPECT_TRUE(a.xu_cancel_late);
    EXPECT_EQ(a.xu_fail_every, 3);
    // "ab" stretched to 5 gives ab, ab, a.
    EXPECT_EQ(a.friendly_name, L"ababa");
    // No device_desc is set in this section, so the length 0 cuts the default text.
    EXPECT_EQ(a.device_desc, L"");  // present and empty, not absent
    EXPECT_EQ(a.manufacturer, L"long");
    // For a serial the length counts what stands between the braces: 0123 grows to 6 characters as
    // 012301, and the braces are put around the result.
    EXPECT_EQ(a.parent_id, L"USB\\VID_" + MakerHex(L"%04X") + L"&PID_000D\\{012301}");
    ASSERT_EQ(a.path.size(), 300u);
    // The path has 5 characters, so its repetition starts at index 5; nine characters are enough
    // to see the seam.
    EXPECT_EQ(a.path.substr(0, 9), L"\\\\?\\p\\\\?\\");

    const ReaderDescription &b = m.readers[1];
    EXPECT_EQ(b.moniker_path, rvsim::MonikerPath::None);
    EXPECT_EQ(b.xu_reply, rvsim::XuReply::Short);
    // AB|C is first turned into AB, NUL, C, four characters, and then repeated to 7. The NUL
    // counts towards the length and is repeated too, which puts one at the very end.
    EXPECT_EQ(b.hardware_id, std::wstring(L"AB\0CAB\0", 7));
    EXPECT_EQ(b.parent_id, L"US");
    EXPECT_FALSE(b.friendly_name.has_value());  // a length does not make an absent name present

    const ReaderDescription &c = m.readers[2];
    EXPECT_TRUE(c.terminators);
    EXPECT_EQ(c.moniker_path, rvsim::MonikerPath::Same);
    EXPECT_EQ(c.xu_reply, rvsim::XuReply::Long);
    EXPECT_FALSE(c.xu_cancel_late);
    // The first section sets 3 and this one leaves the key out, so 0 also shows that settings do
    // not carry over from one section to the next.
    EXPECT_EQ(c.xu_fail_every, 0);
}

TEST(ReaderDescription, RefusalsNameTheLine)
{
    struct Refused {
        std::string text;
        std::string message;  // the start of the message
    };
    // Lines are counted from 1, with blank and comment lines included, and a last line without a
    // line break still counts. A repeated key is reported at its second place, and sensor
    // addresses that differ just in letter case are the same key. Sensor values may have one
    // digit, but flash bytes need two, so flash.0 = 1 2 3 fails at its first byte.
    const Refused cases[] = {
        {"vid = 1\n", "line 1: 'vid' stands before any"},
        {"[reader]\nvdi = 1\n", "line 2: unknown key 'vdi'"},
        {"[reader]\nvid =\n", "line 2: 'vid' has a blank value"},
        {"[reader]\nvid = 12345\n", "line 2: vid: '12345' is not"},
        {"[reader]\npid = 0x12\n", "line 2: pid: '0x12' is not"},
        {"[reader]\nrev = -1\n", "line 2: rev:"},
        {"[reader]\nstate = running\n", "line 2: state:"},
        {"[reader]\nparent = maybe\n", "line 2: parent:"},
        {"[reader]\nserial = abc\n", "line 2: serial:"},
        {"[reader]\nformats = 640x480\n", "line 2: formats: '640x480'"},
        {"[reader]\nformats = 640x480x16 0x1x16\n", "line 2: formats: '0x1x16'"},
        {"[reader]\nfps = 3.5\n", "line 2: fps:"},
        {"[reader]\nxu = fail:\n", "line 2: xu:"},
        {"[reader]\nxu = sometimes\n", "line 2: xu:"},
        {"[reader]\nxu_node = 2a\n", "line 2: xu_node:"},
        {"[reader]\nsensor.10000 = 1\n", "line 2: 'sensor.10000'"},
        {"[reader]\nsensor.f000 = 100\n", "line 2: sensor.f000:"},
        {"[reader]\nflash.0 = 1 2 3\n", "line 2: flash.0000: '1'"},
        {"[reader]\nhardware_id = A||B\n", "line 2: hardware_id: empty string"},
        {"[reader]\nfriendly_name = \xFF\xFE\n", "line 2: friendly_name: the value is not valid UTF-8"},
        {"[reader]\njust text\n", "line 2: expected key = value"},
        {"[reader]\n= 1\n", "line 2: a value without a key"},
        {"[reader]\nvid = 1\nvid = 2\n", "line 3: 'vid' is given twice"},
        {"[reader]\nsensor.F000 = 1\nsensor.f000 = 2\n", "line 3: 'sensor.f000' is given twice"},
        {"[readers]\n", "line 1: unknown section [readers]"},
        {"[machine]\n[reader]\n[machine]\n", "line 3: a second [machine] section"},
        {"[machine]\nfail = Run, Jump\n", "line 2: fail: 'Jump'"},
        {"[machine]\nfail = Run,,Stop\n", "line 2: fail: ''"},
        {"[machine]\ndevice_set = gone\n", "line 2: device_set:"},
        {"[machine]\nvid = 1\n", "line 2: unknown key 'vid' in [machine]"},
        {"\r\n# comment\r\n[reader]\r\n\r\nrev = xyz\r\n", "line 5: rev:"},
        {"[reader]\n[reader]\nstate = off", "line 3: state:"},
        {"[reader]\nterminators = some\n", "line 2: terminators:"},
        {"[reader]\nmoniker_path = upper\n", "line 2: moniker_path:"},
        {"[reader]\nxu_reply = never\n", "line 2: xu_reply:"},
        {"[reader]\nxu_cancel = ignored\n", "line 2: xu_cancel:"},
        {"[reader]\nxu_fail_every = 1001\n", "line 2: xu_fail_every:"},
        {"[reader]\npath_length = 4097\n", "line 2: path_length:"},
        {"[reader]\nserial_length = -1\n", "line 2: serial_length:"},
    };
    for (const Refused &c : cases) {
        // The trace adds the refused text to a failure, since the loop would otherwise report the
        // same source line for whichever case went wrong.
        SCOPED_TRACE(c.text);
        MachineDescription description;
        // Seven empty readers serve as a marker: none of the texts would produce that count, so a
        // cleared or partly filled description shows up below.
        description.readers.resize(7);
        std::string error;
        EXPECT_FALSE(ParseMachineDescription(c.text, description, error));
        // Just the start is compared, so the rest of a message can be reworded without touching
        // this table.
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
        EXPECT_EQ(description.readers.size(), 7u);  // nothing of a refused text is taken
    }
}

TEST(ReaderDescription, ConfigureRefusalKeepsTheMachine)
{
    ASSERT_EQ(rvsim_configure("[reader]\n[reader]\n"), 0);
    EXPECT_EQ(rvsim_configure("[reader]\n[reader]\n[reader]\nstate = on\n"), -1);
    // rfind with position 0 can match at the very start alone, so this is a prefix test.
    EXPECT_EQ(std::string(rvsim_last_error()).rfind("line 4: state:", 0), 0u) << rvsim_last_error();
    // The refused text had three readers; a count of 2 means the earlier configuration is still in
    // force.
    EXPECT_EQ(rvsim_reader_count(), 2);
    EXPECT_EQ(rvsim_configure(nullptr), -1);
    // With two readers the valid indexes are 0 and 1, so 2 is the first one past the end; the next
    // call tries the other side with -1.
    EXPECT_EQ(rvsim_unplug(2), -1);
    EXPECT_EQ(rvsim_plug(-1), -1);
    // The simulated machine outlives this test within the process, so it is left with a single
    // reader for whatever runs next.
    ASSERT_EQ(rvsim_configure("[reader]\n"), 0);
}

// The machine a child process starts with: argv[0] the reader count expected, argv[1]
// (if any) the text the last error must contain.
RVTEST_CHILD(startup_machine)
{
    const int count = rvsim_reader_count();
    const std::string error = rvsim_last_error();
    // The two failures have different exit codes, and the parent expects 0, so a failed run shows
    // whether the count or the error text was wrong.
    if (count != std::stoi(args.at(0))) {
        std::fprintf(stderr, "reader count %d, last error '%s'\n", count, error.c_str());
        return 1;
    }
    if (args.size() > 1 && error.find(args[1]) == std::string::npos) {
        std::fprintf(stderr, "last error '%s' lacks '%s'\n", error.c_str(), args[1].c_str());
        return 2;
    }
    return 0;
}

namespace {

// Sets RVSIM_READERS for the children started while it lives.
class ReadersVariable {
public:
    // A child gets a copy of the environment when it is created, so the variable must be set
    // before the child starts. The destructor passes null, which removes the variable rather than
    // leaving it empty.
    explicit ReadersVariable(const std::wstring &value) { SetEnvironmentVariableW(L"RVSIM_READERS", value.c_str()); }
    ~ReadersVariable() { SetEnvironmentVariableW(L"RVSIM_READERS", nullptr); }
};

class TempFile {
public:
    explicit TempFile(const std::string &content)
    {
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        wchar_t name[MAX_PATH];
        // With 0 as the number, the system picks an unused name and creates an empty file under
        // it, which is why the file is then opened with CREATE_ALWAYS.
        GetTempFileNameW(dir, L"rvs", 0, name);
        path_ = name;
        HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        // The handle was opened without sharing, so a child could not read the file until it is
        // closed here.
        CloseHandle(file);
    }
    ~TempFile() { DeleteFileW(path_.c_str()); }
    const std::wstring &Path() const { return path_; }

private:
    std::wstring path_;
};

}  // namespace

TEST(ReaderDescription, StartupMachineComesFromRvsimReaders)
{
    // Clears a value inherited from the shell, which would otherwise decide what the first child
    // starts with.
    SetEnvironmentVariableW(L"RVSIM_READERS", nullptr);
    EXPECT_EQ(rvtest::RunChild("startup_machine", {"1"}), 0) << "no variable: one default reader";
    {
        // The file is declared before the variable, so on leaving the block the variable goes
        // first and does not outlast the file it names.
        TempFile file("[reader]\n[reader]\npid = 000b\n[reader]\n");
        ReadersVariable variable(file.Path());
        EXPECT_EQ(rvtest::RunChild("startup_machine", {"3"}), 0);
    }
    {
        TempFile file("[reader]\n\n[reader]\nstate = gone\n");
        ReadersVariable variable(file.Path());
        EXPECT_EQ(rvtest::RunChild("startup_machine", {"0", "line 4: state:"}), 0) << "unparseable: empty machine";
    }
    {
        ReadersVariable variable(L"C:\\no\\such\\readers.ini");
        // The expected error names both the variable and the path, so it can be told apart from a
        // parse error, which names a line.
        EXPECT_EQ(rvtest::RunChild("startup_machine", {"0", "RVSIM_READERS: C:\\no\\such\\readers.ini: cannot open"}),
                  0)
            << "unreadable: empty machine";
    }
}

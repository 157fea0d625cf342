// Reader descriptions: the text that says which readers the simulated machine has and how
// each of them answers. Parsing is all or nothing: a description with one bad line is
// refused whole, with a message naming that line, so a test never runs on a machine that
// is half what it asked for.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "machine/decimal_text.h"
#include "machine/machine.h"
#include "rvuvc_build_settings.h"

namespace rvsim {

namespace {

// Platform steps that a [machine] section may make fail. A step that learns to fail adds
// its name here, so that a misspelt name is refused instead of silently doing nothing.
const char *const kFailPointNames[] = {
    "FilterGraph", "CaptureGraphBuilder2", "SampleGrabber", "NullRenderer", "SystemDeviceEnum",
    "AddFilter",   "RenderStream",         "Run",           "Stop",         "SetCallback",
    "SetFormat",
};

// Thrown by Refuse from any depth of the parsing and caught in ParseMachineDescription, which
// turns it into "line N: what". The helpers therefore need no error results of their own.
struct Refusal {
    int line;
    std::string what;
};

// Being noreturn, it can end functions such as YesNo and CanonicalReaderKey in place of a return
// value.
[[noreturn]] void Refuse(int line, std::string what) { throw Refusal{line, std::move(what)}; }

// Keeps the line beside the text, because values are resolved after the whole description is read
// and a refusal must still name the line.
struct Value {
    std::string text;
    int line = 0;
};

// One section as written: its keys in the order given.
struct Section {
    // The line of the section's header, quoted when a second [machine] section is refused.
    int line = 0;
    std::map<std::string, Value> keys;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string &text)
{
    // For a text of blanks only, begin runs up to end, the second loop does nothing and the result
    // is empty.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A hexadecimal number of 1 to max_digits digits, no prefix, no sign.
bool ParseHex(const std::string &text, std::size_t max_digits, unsigned &value)
{
    // The digit limit is what prevents overflow: the callers ask for at most eight digits, which
    // just fill 32 bits.
    if (text.empty() || text.size() > max_digits)
        return false;
    value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

// Four digits at most, so the cast loses nothing: "d" gives 0x000D, and "12345" is refused.
std::uint16_t Hex16(const Value &v, const std::string &key)
{
    unsigned value = 0;
    if (!ParseHex(v.text, 4, value))
        Refuse(v.line, key + ": '" + v.text + "' is not a hexadecimal number of one to four digits");
    return static_cast<std::uint16_t>(value);
}

// ParseDecimal applies the upper limit. Callers must pass a max that fits an int, or the cast
// would change the value.
int Decimal(const Value &v, const std::string &key, long long max)
{
    long long value = 0;
    if (!ParseDecimal(v.text, max, value))
        Refuse(v.line, key + ": '" + v.text + "' is not a decimal number from 0 to " + std::to_string(max));
    return static_cast<int>(value);
}

// The spelling is exact: "Yes" or "1" is refused, not taken as no.
bool YesNo(const Value &v, const std::string &key)
{
    if (v.text == "yes")
        return true;
    if (v.text == "no")
        return false;
    Refuse(v.line, key + ": '" + v.text + "' is neither yes nor no");
}

// An empty text would be refused as bad UTF-8, since the conversion reports 0 for it. Parse turns
// away blank values and hardware_id turns away empty parts before they get here.
std::wstring Wide(const Value &v, const std::string &key)
{
    const int length = static_cast<int>(v.text.size());
    // The first call both validates and counts. The length is given explicitly, so no NUL is
    // counted and none has to be removed afterwards.
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, v.text.data(), length, nullptr, 0);
    if (needed <= 0)
        Refuse(v.line, key + ": the value is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, v.text.data(), length, wide.data(), needed);
    return wide;
}

// The result must fit 511 characters. Only numbers are formatted through it; texts from the
// description are appended and stretched outside, so their length cannot reach this buffer.
std::wstring Format(const wchar_t *format, ...)
{
    wchar_t text[512];
    va_list args;
    va_start(args, format);
    std::vswprintf(text, sizeof text / sizeof text[0], format, args);
    va_end(args);
    return text;
}

// Keeps empty parts, so callers can refuse them: "a||b" gives a, an empty part and b, and "a|"
// ends with an empty part. Each part is trimmed.
std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(Trim(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin)));
        if (end == std::string::npos)
            return parts;
        // After a trailing separator begin equals the size, which find and substr both accept; the
        // next round adds the empty last part.
        begin = end + 1;
    }
}

// Unlike Split it yields no empty words, however many blanks stand between them. A text that is
// not blank gives at least one word, which ResolveFinger relies on when it takes words[0].
std::vector<std::string> Words(const std::string &text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        const std::size_t begin = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        if (i > begin)
            words.push_back(text.substr(begin, i - begin));
    }
    return words;
}

// Keys of a [reader] section that take one value each; sensor.RRRR and flash.AAAA come
// on top.
const char *const kReaderKeys[] = {
    "vid",           "pid",         "rev",          "parent_vid", "parent_pid", "serial",
    "hardware_id",   "parent_id",   "path",         "friendly_name", "device_desc", "manufacturer",
    "state",         "parent",      "interface",    "directshow", "formats",    "fps",
    "xu_node",       "xu",          "xu_latency_ms", "finger",   "placements",
    // hostile readers
    "terminators",   "moniker_path", "xu_reply",    "xu_cancel",  "xu_fail_every",
    "friendly_name_length", "device_desc_length", "manufacturer_length", "serial_length",
    "hardware_id_length",   "parent_id_length",   "path_length",
    "odd_formats",   "image_size_delta", "sample_length", "sample_length_every", "burst", "gap_ms",
    "late_sample",
    // a reader recorded in the field
    "frames",        "flash_file",
};

// The longest text a *_length key may ask for: far past every buffer the device installer
// is asked to fill, short enough that a description cannot exhaust memory.
constexpr long long kLongestText = 4096;

// `text` cut, or extended by repeating it, to exactly `length` characters. An empty text
// is extended with 'x'.
std::wstring Stretch(const std::wstring &text, std::size_t length)
{
    // The index wraps round the text: "abc" stretched to 7 is "abcabca", cut to 2 it is "ab", and
    // 0 gives an empty text. NULs inside a multi-string count and repeat like other characters.
    std::wstring out;
    out.reserve(length);
    while (out.size() < length)
        out.push_back(text.empty() ? L'x' : text[out.size() % text.size()]);
    return out;
}

// The impression keys come from the print code's own list, which ResolveFinger also walks, so a
// key added there is accepted here and applied without a change to this file's table.
bool IsReaderKey(const std::string &key)
{
    for (const char *known : kReaderKeys) {
        if (key == known)
            return true;
    }
    for (const char *known : print::kImpressionKeys) {
        if (key == known)
            return true;
    }
    return false;
}

// Turns one section into a ReaderDescription, filling in a default for what the section leaves
// out. It keeps a reference to the section, which must outlive it; Parse uses it as a temporary
// within one expression.
class ReaderResolver {
public:
    // The position counts from 0 and number_ from 1. The number goes into the default serial, path
    // and instance ID, so several readers without keys still differ from each other.
    ReaderResolver(const Section &section, int position, const std::wstring &folder)
        : section_(section), number_(position + 1), folder_(folder)
    {
    }

    // The order matters: the identifiers are built from vid and pid, recorded frames are checked
    // against the formats that ResolveStream fills in, and the default finger is taken from the
    // finished parent ID.
    ReaderDescription Resolve()
    {
        ReaderDescription r;
        r.vid = Has("vid") ? Hex16(Get("vid"), "vid") : static_cast<std::uint16_t>(RVUVC_MAKER_VID);
        r.pid = Has("pid") ? Hex16(Get("pid"), "pid") : std::uint16_t{0x000D};
        ResolveIdentifiers(r);
        r.friendly_name = OptionalText("friendly_name", L"USB Camera");
        r.device_desc = OptionalText("device_desc", L"USB Video Device");
        r.manufacturer = OptionalText("manufacturer", L"Generic");
        ResolveDeviceNode(r);
        ResolveStream(r);
        ResolveRecordedFrames(r);
        ResolveExtensionUnit(r);
        ResolveMemories(r);
        ResolveFinger(r);
        return r;
    }

private:
    bool Has(const char *key) const { return section_.keys.count(key) != 0; }
    // at() throws for a key that is not there, and that exception is not a Refusal, so a call
    // needs a Has before it.
    const Value &Get(const char *key) const { return section_.keys.at(key); }
    // "none" is not the same as leaving the key out: a missing key takes the default, while "none"
    // removes the item.
    bool IsNone(const char *key) const { return Has(key) && Get(key).text == "none"; }

    // The text with its KEY_length applied, when the description gives one.
    std::wstring Stretched(const std::string &key, std::wstring text) const
    {
        const std::string length_key = key + "_length";
        if (!Has(length_key.c_str()))
            return text;
        return Stretch(text, static_cast<std::size_t>(Decimal(Get(length_key.c_str()), length_key, kLongestText)));
    }

    void ResolveIdentifiers(ReaderDescription &r)
    {
        // Three cases: without the key the revision is 0100, "none" drops the REV part, and
        // otherwise the given number is used. It matters only for the default hardware ID.
        std::optional<std::uint16_t> rev = std::uint16_t{0x0100};
        if (IsNone("rev"))
            rev.reset();
        else if (Has("rev"))
            rev = Hex16(Get("rev"), "rev");
        // The parent takes the device's own numbers unless told otherwise, so a mismatch between
        // the two has to be asked for.
        const std::uint16_t parent_vid = Has("parent_vid") ? Hex16(Get("parent_vid"), "parent_vid") : r.vid;
        const std::uint16_t parent_pid = Has("parent_pid") ? Hex16(Get("parent_pid"), "parent_pid") : r.pid;

        if (Has("hardware_id")) {
            // '|' separates the strings of the multi-string; an empty one would end it early.
            const Value &v = Get("hardware_id");
            // "a|b" becomes a, NUL, b, with no NUL after the last string.
            std::wstring joined;
            for (const std::string &part : Split(v.text, '|')) {
                if (part.empty())
                    Refuse(v.line, "hardware_id: empty string in the multi-string");
                if (!joined.empty())
                    joined.push_back(L'\0');
                joined += Wide(Value{part, v.line}, "hardware_id");
            }
            r.hardware_id = joined;
        } else if (rev) {
            // With vid 1234 and the other keys left out this gives
            // USB\VID_1234&PID_000D&REV_0100&MI_00.
            r.hardware_id = Format(L"USB\\VID_%04X&PID_%04X&REV_%04X&MI_00", r.vid, r.pid, *rev);
        } else {
            r.hardware_id = Format(L"USB\\VID_%04X&PID_%04X&MI_00", r.vid, r.pid);
        }

        // The length covers the joined text with its inner NULs, so a cut can fall inside any of
        // the strings.
        r.hardware_id = Stretched("hardware_id", r.hardware_id);

        // A given parent_id is taken whole: serial is then not even checked, and parent_vid and
        // parent_pid have no effect on it.
        if (Has("parent_id")) {
            r.parent_id = Wide(Get("parent_id"), "parent_id");
        } else {
            std::wstring serial;
            if (IsNone("serial")) {
                // What the system makes of a device without a serial number: a text from
                // its place on the bus, with no braces.
                serial = Format(L"5&2b4d3c1a&0&%u", number_);
            } else if (Has("serial")) {
                const Value &v = Get("serial");
                // The size is tested first because a lone "{" would pass as both front and back.
                // "{}" is accepted as a serial with nothing between its braces.
                if (v.text.size() < 2 || v.text.front() != '{' || v.text.back() != '}')
                    Refuse(v.line, "serial: '" + v.text + "' is neither a braced text nor none");
                serial = Wide(v, "serial");
            } else {
                // Reader 1 gets {00000001}.
                serial = Format(L"{%08u}", number_);
            }
            r.parent_id = Format(L"USB\\VID_%04X&PID_%04X\\", parent_vid, parent_pid) + StretchedSerial(serial);
        }
        r.parent_id = Stretched("parent_id", r.parent_id);

        // The default path holds the reader's number in hexadecimal: 0001 for the first reader,
        // 000a for the tenth. A given path replaces it whole, and path_length applies to either.
        r.path = Has("path") ? Wide(Get("path"), "path")
                             : Format(L"\\\\?\\usb#vid_%04x&pid_%04x&mi_00#7&1a2b3c&0&%04x#"
                                      L"{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                                      r.vid, r.pid, number_);
        r.path = Stretched("path", r.path);
        // Built from vid, pid and the number alone, so the keys for the hardware ID, parent ID and
        // path leave it unchanged.
        r.instance_id = Format(L"USB\\VID_%04X&PID_%04X&MI_00\\7&1A2B3C&0&%04X", r.vid, r.pid, number_);
    }

    // A serial's length counts what stands between its braces; the braces stay.
    std::wstring StretchedSerial(const std::wstring &serial) const
    {
        // {AB} with serial_length 4 becomes {ABAB}, six characters in all. The only serial without
        // braces that gets here is the one made for "none", as others are refused earlier; its
        // length counts the whole text.
        const bool braced = serial.size() >= 2 && serial.front() == L'{' && serial.back() == L'}';
        if (!braced)
            return Stretched("serial", serial);
        return L"{" + Stretched("serial", serial.substr(1, serial.size() - 2)) + L"}";
    }

    // "none" gives nullopt, which is different from an empty text, and a length key is then
    // ignored. Otherwise the length applies to the given text and the fallback alike.
    std::optional<std::wstring> OptionalText(const char *key, const wchar_t *fallback)
    {
        if (IsNone(key))
            return std::nullopt;
        return Stretched(key, Has(key) ? Wide(Get(key), key) : std::wstring(fallback));
    }

    void ResolveDeviceNode(ReaderDescription &r)
    {
        if (Has("state")) {
            const Value &v = Get("state");
            if (v.text == "started")
                r.state = DeviceState::Started;
            else if (v.text == "stopped")
                r.state = DeviceState::Stopped;
            else if (v.text == "disabled")
                r.state = DeviceState::Disabled;
            else if (v.text == "unknown")
                r.state = DeviceState::Unknown;
            else
                Refuse(v.line, "state: '" + v.text + "' is not started, stopped, disabled or unknown");
        }
        // A missing key means yes in these four lines; YesNo runs only when the key is there, so
        // Get cannot fail.
        r.has_parent = !Has("parent") || YesNo(Get("parent"), "parent");
        r.has_interface = !Has("interface") || YesNo(Get("interface"), "interface");
        r.directshow = !Has("directshow") || YesNo(Get("directshow"), "directshow");
        r.terminators = !Has("terminators") || YesNo(Get("terminators"), "terminators");
        if (Has("moniker_path")) {
            const Value &v = Get("moniker_path");
            if (v.text == "same")
                r.moniker_path = MonikerPath::Same;
            else if (v.text == "none")
                r.moniker_path = MonikerPath::None;
            else if (v.text == "case")
                r.moniker_path = MonikerPath::OtherCase;
            else
                Refuse(v.line, "moniker_path: '" + v.text + "' is not same, none or case");
        }
    }

    void ResolveStream(ReaderDescription &r)
    {
        if (!Has("formats")) {
            // Both defaults have 16 bits, which a recording needs in order to match one of them.
            r.formats = {{640, 480, 16}, {320, 240, 16}};
        } else {
            const Value &v = Get("formats");
            // The formats keep the order in which they are written, and there is at least one,
            // since a blank value has been refused before.
            for (const std::string &word : Words(v.text))
                r.formats.push_back(ParseFormat(word, v.line));
        }
        r.fps = Has("fps") ? Decimal(Get("fps"), "fps", 1000) : 30;
        ResolveHostileStream(r);
    }

    void ResolveHostileStream(ReaderDescription &r)
    {
        // These stay in a list of their own, so a recording cannot be matched against an odd
        // format.
        if (Has("odd_formats")) {
            const Value &v = Get("odd_formats");
            for (const std::string &word : Words(v.text))
                r.odd_formats.push_back(ParseOddFormat(word, v.line));
        }
        // The limit of 1 << 24 holds in both directions, so values from -16777216 to 16777216 are
        // accepted.
        r.image_size_delta = Has("image_size_delta") ? SignedDecimal(Get("image_size_delta"), "image_size_delta", 1 << 24) : 0;
        if (Has("sample_length")) {
            const Value &v = Get("sample_length");
            if (v.text == "exact")
                r.sample_length = SampleLength::Exact;
            else if (v.text == "short")
                r.sample_length = SampleLength::Short;
            else if (v.text == "long")
                r.sample_length = SampleLength::Long;
            else if (v.text == "zero")
                r.sample_length = SampleLength::Zero;
            else
                Refuse(v.line, "sample_length: '" + v.text + "' is not exact, short, long or zero");
        }
        r.sample_length_every = Has("sample_length_every") ? Decimal(Get("sample_length_every"), "sample_length_every", 1000) : 1;
        // Decimal's range begins at 0, so zero has to be turned away here. As the default is 1, a
        // zero proves that the key was given and Get finds its line.
        if (r.sample_length_every == 0)
            Refuse(Get("sample_length_every").line, "sample_length_every: 0 is not a sample count");
        r.burst = Has("burst") ? Decimal(Get("burst"), "burst", 100) : 0;
        r.gap_ms = Has("gap_ms") ? Decimal(Get("gap_ms"), "gap_ms", 10000) : 0;
        // Here a missing key means no, the reverse of the yes/no keys of the device node.
        r.late_sample = Has("late_sample") && YesNo(Get("late_sample"), "late_sample");
    }

    // One leading minus is taken off and the rest must be plain digits, so "-", "--5" and "+5" are
    // refused. The limits are symmetric: with 2147483647 the lowest value is -2147483647, and the
    // negation cannot overflow.
    static int SignedDecimal(const Value &v, const std::string &key, long long max)
    {
        const bool negative = !v.text.empty() && v.text[0] == '-';
        long long value = 0;
        if (!ParseDecimal(negative ? v.text.substr(1) : v.text, max, value))
            Refuse(v.line, key + ": '" + v.text + "' is not a decimal number from -" + std::to_string(max) + " to " +
                               std::to_string(max));
        return static_cast<int>(negative ? -value : value);
    }

    // WIDTHxHEIGHTxBITS with any 32-bit sizes (zero, negative, huge) and bits from 0 to 255:
    // what a broken device may announce.
    static StreamCapability ParseOddFormat(const std::string &word, int line)
    {
        // A sign stays with its number, so 640x-480x16 splits into 640, -480 and 16.
        const std::vector<std::string> parts = Split(word, 'x');
        if (parts.size() != 3)
            Refuse(line, "odd_formats: '" + word + "' is not WIDTHxHEIGHTxBITS");
        // Each part is wrapped in a Value so that SignedDecimal can name the line; its message
        // then quotes the part instead of the whole word.
        const int width = SignedDecimal(Value{parts[0], line}, "odd_formats width", 2147483647LL);
        const int height = SignedDecimal(Value{parts[1], line}, "odd_formats height", 2147483647LL);
        long long bits = 0;
        if (!ParseDecimal(parts[2], 255, bits))
            Refuse(line, "odd_formats: '" + word + "' has bits outside 0 to 255");
        return {width, height, static_cast<int>(bits)};
    }

    static StreamCapability ParseFormat(const std::string &word, int line)
    {
        const std::vector<std::string> parts = Split(word, 'x');
        long long width = 0;
        long long height = 0;
        long long bits = 0;
        // The part count is tested first, so "640x480" is refused before parts[2] is touched.
        // 640x480x12 fails on the last test, as 12 % 8 is 4.
        if (parts.size() != 3 || !ParseDecimal(parts[0], 16384, width) || !ParseDecimal(parts[1], 16384, height) ||
            !ParseDecimal(parts[2], 64, bits) || width == 0 || height == 0 || bits == 0 || bits % 8 != 0)
            Refuse(line, "formats: '" + word + "' is not WIDTHxHEIGHTxBITS (sizes 1 to 16384, bits a multiple of 8 up to 64)");
        return {static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits)};
    }

    void ResolveExtensionUnit(ReaderDescription &r)
    {
        // Given numbers lie between 0 and 255, so -1 cannot be confused with a real node.
        if (IsNone("xu_node"))
            r.xu_node = -1;
        else if (Has("xu_node"))
            r.xu_node = Decimal(Get("xu_node"), "xu_node", 255);

        if (Has("xu")) {
            const Value &v = Get("xu");
            if (v.text == "immediate") {
                r.xu = XuBehaviour::Immediate;
            } else if (v.text == "pending") {
                r.xu = XuBehaviour::Pending;
            } else if (v.text == "hang") {
                r.xu = XuBehaviour::Hang;
            } else if (v.text.rfind("fail:", 0) == 0) {
                long long code = 0;
                // "fail:5" leaves "5" after the five characters of the prefix, and blanks after
                // the colon are trimmed. The limit is DWORD's largest value, so the cast below is
                // exact. Zero is refused because it is Win32's code for success.
                if (!ParseDecimal(Trim(v.text.substr(5)), std::numeric_limits<DWORD>::max(), code) || code == 0)
                    Refuse(v.line, "xu: '" + v.text + "' needs a non-zero decimal Win32 error after fail:");
                r.xu = XuBehaviour::Fail;
                // Stays 0 for the other behaviours, which have no code to report.
                r.xu_fail_code = static_cast<DWORD>(code);
            } else {
                Refuse(v.line, "xu: '" + v.text + "' is not immediate, pending, hang or fail:N");
            }
        }
        r.xu_latency_ms = Has("xu_latency_ms") ? Decimal(Get("xu_latency_ms"), "xu_latency_ms", 60000) : 1;
        if (Has("xu_reply")) {
            const Value &v = Get("xu_reply");
            if (v.text == "exact")
                r.xu_reply = XuReply::Exact;
            else if (v.text == "short")
                r.xu_reply = XuReply::Short;
            else if (v.text == "long")
                r.xu_reply = XuReply::Long;
            else if (v.text == "selector")
                r.xu_reply = XuReply::OtherSelector;
            else
                Refuse(v.line, "xu_reply: '" + v.text + "' is not exact, short, long or selector");
        }
        if (Has("xu_cancel")) {
            const Value &v = Get("xu_cancel");
            if (v.text != "honoured" && v.text != "late")
                Refuse(v.line, "xu_cancel: '" + v.text + "' is neither honoured nor late");
            // Only two words get past the check, so anything but "late" is "honoured", which is
            // also the default.
            r.xu_cancel_late = v.text == "late";
        }
        r.xu_fail_every = Has("xu_fail_every") ? Decimal(Get("xu_fail_every"), "xu_fail_every", 1000) : 0;
    }

    // frames = FILE: a YUV4MPEG2 recording, replayed while a stream has its size; so its
    // size must be one the reader offers.
    void ResolveRecordedFrames(ReaderDescription &r)
    {
        if (!Has("frames"))
            return;
        const Value &v = Get("frames");
        // Filled through a pointer to a mutable object and then stored as a pointer to const, so
        // copies of the description share one recording that they cannot change.
        auto frames = std::make_shared<RecordedFrames>();
        std::string why;
        if (!frames->Load(ResolveDescriptionPath(folder_, Wide(v, "frames")), why))
            Refuse(v.line, "frames: '" + v.text + "': " + why);
        bool offered = false;
        // The size alone is not enough: the format must also have 16 bits. With the default
        // formats a 640x480 recording is accepted and an 800x600 one is refused.
        for (const StreamCapability &format : r.formats)
            offered = offered || (format.width == frames->Width() && format.height == frames->Height() && format.bits == 16);
        if (!offered)
            Refuse(v.line, "frames: '" + v.text + "' holds " + std::to_string(frames->Width()) + "x" +
                               std::to_string(frames->Height()) + " frames, a size that formats does not offer");
        r.frames = std::move(frames);
    }

    void ResolveMemories(ReaderDescription &r)
    {
        // The image is kept apart from the flash runs read below; the Reader constructor lays the
        // runs over it.
        if (Has("flash_file")) {
            const Value &v = Get("flash_file");
            std::string why;
            if (!LoadFlashImage(ResolveDescriptionPath(folder_, Wide(v, "flash_file")), r.flash_image, why))
                Refuse(v.line, "flash_file: '" + v.text + "': " + why);
        }
        // The keys are in canonical form by now, so each address occurs once per memory and the
        // plain assignments below overwrite nothing.
        for (const auto &[key, v] : section_.keys) {
            unsigned address = 0;
            if (key.rfind("sensor.", 0) == 0) {
                ParseHex(key.substr(7), 4, address);  // checked when the key was read
                unsigned value = 0;
                // One digit is enough for a register: "f" means 0F.
                if (!ParseHex(v.text, 2, value))
                    Refuse(v.line, key + ": '" + v.text + "' is not a byte of one or two hexadecimal digits");
                r.sensor[static_cast<std::uint16_t>(address)] = static_cast<std::uint8_t>(value);
            } else if (key.rfind("flash.", 0) == 0) {
                ParseHex(key.substr(6), 4, address);
                std::vector<std::uint8_t> bytes;
                for (const std::string &word : Words(v.text)) {
                    unsigned value = 0;
                    // Flash bytes need exactly two digits, so "A5 3C" is two bytes while "A53C"
                    // and "A" are refused.
                    if (word.size() != 2 || !ParseHex(word, 2, value))
                        Refuse(v.line, key + ": '" + word + "' is not a pair of hexadecimal digits");
                    bytes.push_back(static_cast<std::uint8_t>(value));
                }
                // 65536 bytes fill the flash exactly once from any start address. One more would
                // wrap onto the run's own first byte.
                if (bytes.size() > 65536)
                    Refuse(v.line, key + ": more bytes than the flash holds");
                r.flash[static_cast<std::uint16_t>(address)] = std::move(bytes);
            }
        }
    }

    // finger = SEED [CLASS]: a hexadecimal seed, and the pattern class (else one the seed
    // picks); without the key, a finger of the reader's own from its parent's ID (the serial).
    void ResolveFinger(ReaderDescription &r)
    {
        // Uses the parent ID after any stretching, so a change to serial, parent_id or their
        // length keys also changes the text the default finger is made from.
        r.finger = print::FingerFromText(r.parent_id);
        if (Has("finger")) {
            const Value &v = Get("finger");
            const std::vector<std::string> words = Words(v.text);
            unsigned seed = 0;
            // The value is not blank, so words[0] exists. Eight digits are the most that the
            // 32-bit seed can hold.
            if (words.size() > 2 || !ParseHex(words[0], 8, seed))
                Refuse(v.line, "finger: '" + v.text + "' is not SEED [CLASS] (a hexadecimal seed of up to eight digits)");
            // The class picked by the seed is set first; a second word, when there is one, is
            // parsed over it.
            r.finger = {seed, print::ClassForSeed(seed)};
            if (words.size() == 2 && !print::ParseFingerClass(words[1], r.finger.finger_class))
                Refuse(v.line, "finger: '" + words[1] + "' is not arch, tented_arch, left_loop, right_loop or whorl");
        }
        // Without the key the list stays empty. The parser words its own reason, and the line is
        // added here.
        if (Has("placements")) {
            std::string why;
            if (!print::ParsePlacements(Get("placements").text, r.placements, why))
                Refuse(Get("placements").line, "placements: " + why);
        }
        // The profile and the sensor first, then each knob over them.
        r.impressions = print::SettingsForProfile(print::ImpressionProfile::Easy, print::SensorKind::Optical);
        // Walks the list of known keys, not the section, so the order of the lines in the
        // description has no influence on which setting wins.
        for (const char *key : print::kImpressionKeys) {
            std::string why;
            if (Has(key) && !print::ApplyImpressionKey(key, Get(key).text, r.impressions, why))
                Refuse(Get(key).line, std::string(key) + ": " + why);
        }
    }

    const Section &section_;
    unsigned number_;  // the reader's 1-based position
    std::wstring folder_;
};

// Checks a key of a [reader] section when it is read, so a misspelt one is refused at its
// own line. Registers are keyed by number: sensor.F000 and sensor.f000 are one register.
std::string CanonicalReaderKey(const std::string &key, int line)
{
    // Plain keys are returned as written and matched with case, so "VID" is unknown. Only the
    // addresses of the memory keys are brought into one form.
    if (IsReaderKey(key))
        return key;
    for (const char *prefix : {"sensor.", "flash."}) {
        const std::size_t n = std::strlen(prefix);
        if (key.compare(0, n, prefix) == 0) {
            unsigned address = 0;
            // An empty address such as "sensor." fails here too.
            if (!ParseHex(key.substr(n), 4, address))
                Refuse(line, "'" + key + "': the address is not a hexadecimal number of one to four digits");
            char canonical[16];
            // Pads and lowers the address: sensor.F and sensor.000f both become sensor.000f, so
            // Parse sees the second as a duplicate. The longest result has 11 characters, which
            // fit with the NUL.
            std::snprintf(canonical, sizeof canonical, "%s%04x", prefix, address);
            return canonical;
        }
    }
    Refuse(line, "unknown key '" + key + "'");
}

// The keys of [machine] are checked here, after the whole text has been read, so a malformed line
// further down is reported before an unknown key in this section.
void ResolveMachineSection(const Section &section, MachineDescription &out)
{
    for (const auto &[key, v] : section.keys) {
        if (key == "device_set") {
            if (v.text == "unavailable")
                out.device_set_unavailable = true;
            else if (v.text == "available")
                out.device_set_unavailable = false;
            else
                Refuse(v.line, "device_set: '" + v.text + "' is neither available nor unavailable");
        } else if (key == "fail") {
            // Split keeps empty parts, so a trailing comma is refused as an unknown empty name.
            // Naming a step twice does no harm, as the names go into a set.
            for (const std::string &name : Split(v.text, ',')) {
                bool known = false;
                for (const char *step : kFailPointNames)
                    known = known || name == step;
                if (!known)
                    Refuse(v.line, "fail: '" + name + "' is not a platform step the simulator can fail");
                out.fail_points.insert(name);
            }
        } else {
            Refuse(v.line, "unknown key '" + key + "' in [machine]");
        }
    }
}

// Works in two passes: the loop gathers the sections and their line numbers, then the resolvers
// turn them into a description. out is assigned in the last step, so a refusal anywhere leaves it
// untouched.
void Parse(const std::string &text, MachineDescription &out, const std::wstring &folder)
{
    std::vector<Section> readers;
    std::optional<Section> machine;
    // Points at the section that takes the next keys, and stays null until the first header.
    Section *current = nullptr;
    bool current_is_reader = false;

    std::size_t begin = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        begin = 3;  // a byte order mark left by an editor
    // The <= gives an empty text, or a last line without a newline, its turn; begin then passes
    // the size and ends the loop. A final newline yields one more empty line, which is skipped.
    for (int line = 1; begin <= text.size(); ++line) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string raw = text.substr(begin, end - begin);
        begin = end + 1;
        // Removes the carriage return of a Windows line end, which Trim would leave in the value.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        // Looks at the raw line, comments included. Plain text saved as UTF-16 is refused as well,
        // since it is full of NULs.
        if (raw.find('\0') != std::string::npos)
            Refuse(line, "the line holds a NUL character");
        const std::string content = Trim(raw);
        // Comment signs count only at the start of a line; a # or ; further on belongs to the
        // value, as hardware IDs and paths need.
        if (content.empty() || content[0] == '#' || content[0] == ';')
            continue;

        if (content[0] == '[') {
            if (content == "[reader]") {
                readers.push_back(Section{line, {}});
                // Must be set again after each push_back, which may move the earlier sections and
                // leave the old pointer dangling.
                current = &readers.back();
                current_is_reader = true;
            } else if (content == "[machine]") {
                if (machine)
                    Refuse(line, "a second [machine] section (the first is at line " +
                                     std::to_string(machine->line) + ")");
                machine = Section{line, {}};
                current = &*machine;
                current_is_reader = false;
            } else {
                Refuse(line, "unknown section " + content + " (expected [reader] or [machine])");
            }
            continue;
        }

        // Only the first equals sign separates, so a value may contain more of them.
        const std::size_t equals = content.find('=');
        if (equals == std::string::npos)
            Refuse(line, "expected key = value, found '" + content + "'");
        std::string key = Trim(content.substr(0, equals));
        const std::string value = Trim(content.substr(equals + 1));
        // Also protects the use of current below, which is null until a section has begun.
        if (!current)
            Refuse(line, "'" + key + "' stands before any [reader] or [machine] section");
        if (key.empty())
            Refuse(line, "a value without a key");
        if (value.empty())
            Refuse(line, "'" + key + "' has a blank value");
        // Done before the insertion, so that two spellings of one register meet as the same key.
        if (current_is_reader)
            key = CanonicalReaderKey(key, line);
        // emplace leaves an existing entry alone and returns it, so the message can name both
        // lines.
        const auto [it, inserted] = current->keys.emplace(key, Value{value, line});
        if (!inserted)
            Refuse(line, "'" + key + "' is given twice in this section (first at line " +
                             std::to_string(it->second.line) + ")");
    }

    // Readers are pushed while parsing, so sections are only resolved once the vector
    // no longer moves.
    MachineDescription result;
    if (machine)
        ResolveMachineSection(*machine, result);
    // A [reader] section without keys is valid and takes every default. A text without such a
    // section gives a machine with no readers.
    for (std::size_t i = 0; i < readers.size(); ++i)
        result.readers.push_back(ReaderResolver(readers[i], static_cast<int>(i), folder).Resolve());
    out = std::move(result);
}

}  // namespace

bool ParseMachineDescription(const std::string &text, MachineDescription &out, std::string &error,
                             const std::wstring &folder)
{
    // Refusals travel as exceptions no further than this function; callers get false and a text.
    // error is written only on failure, so an earlier text in it survives a success.
    try {
        Parse(text, out, folder);
        return true;
    } catch (const Refusal &refusal) {
        error = "line " + std::to_string(refusal.line) + ": " + refusal.what;
    } catch (const std::bad_alloc &) {
        error = "out of memory while reading the description";
    }
    return false;
}

MachineDescription DefaultMachineDescription()
{
    MachineDescription description;
    std::string error;
    // Goes through the parser so that the defaults are decided in the resolver alone. The text is
    // fixed and valid and names no files, so the result is not checked.
    ParseMachineDescription("[reader]\n", description, error);
    return description;
}

}  // namespace rvsim

/*
 * Gathers the header of a trace file as lines in memory, writes them from offset 0 and then
 * publishes where they end. WriteTraceHeader decides whether a header is due at all: a file that
 * already has content gets a continuation record, and a process that joins a shared file whose end
 * is not yet published leaves that record for later. The system, version and registry helpers only
 * add lines, with a substitute text or an error code where a lookup fails, so such a failure does
 * not stop the header. The trace file and its shared end are globals, used here under the trace
 * lock.
 */
#include "trace/trace_header.h"

#include <cstdio>
#include <cstring>

#include "trace/trace_file_end.h"
#include "trace/trace_records.h"
#include "trace/trace_state.h"

namespace rv::trace {
namespace {

constexpr char kProductsKey[] = "SOFTWARE\\Ravenel\\Products";

// printf into a line buffer large enough for any line before its cut.
template <class... Args>
std::string Format(const char *format, Args... args)
{
    char line[1024];
    const int n = std::snprintf(line, sizeof line, format, args...);
    // snprintf returns the length the whole text would have had, so a cut line is taken as the
    // 1023 bytes that are really in the buffer.
    return n > 0 ? std::string(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1)
                 : std::string();
}

// Version.dll is loaded for the one line and unloaded right after; never imported, and
// taken from the system folder only.
class CVersionLibrary {
public:
    // Any failure here leaves function pointers null, which FileVersion reports as false.
    CVersionLibrary()
    {
        wchar_t path[MAX_PATH];
        const UINT n = GetSystemDirectoryW(path, MAX_PATH);
        // "\Version.dll" is 12 units and its terminator one more, so a folder of up to 247 units
        // fits in the 260.
        if (n == 0 || n + 13 > MAX_PATH)
            return;
        std::wcscat(path, L"\\Version.dll");
        module_ = LoadLibraryW(path);
        if (!module_)
            return;
        query_ = reinterpret_cast<QueryFn>(reinterpret_cast<void *>(GetProcAddress(module_, "VerQueryValueA")));
        size_ = reinterpret_cast<SizeFn>(reinterpret_cast<void *>(GetProcAddress(module_, "GetFileVersionInfoSizeA")));
        info_ = reinterpret_cast<InfoFn>(reinterpret_cast<void *>(GetProcAddress(module_, "GetFileVersionInfoA")));
    }
    ~CVersionLibrary()
    {
        if (module_)
            FreeLibrary(module_);
    }
    CVersionLibrary(const CVersionLibrary &) = delete;
    CVersionLibrary &operator=(const CVersionLibrary &) = delete;

    // The fixed file information of the file; false at any failure.
    bool FileVersion(const char *file, VS_FIXEDFILEINFO &fixed) const
    {
        if (!query_ || !size_ || !info_)
            return false;
        DWORD ignored = 0;
        const DWORD size = size_(file, &ignored);
        if (size == 0)
            return false;
        void *data = HeapAlloc(GetProcessHeap(), 0, size);
        if (!data)
            return false;
        bool found = false;
        void *value = nullptr;
        UINT length = 0;
        if (info_(file, 0, size, data) && query_(data, "\\", &value, &length) && value &&
            length >= sizeof(VS_FIXEDFILEINFO)) {
            // value points into data, so the structure is copied out before the block is freed.
            std::memcpy(&fixed, value, sizeof fixed);
            found = true;
        }
        HeapFree(GetProcessHeap(), 0, data);
        return found;
    }

private:
    using QueryFn = BOOL(WINAPI *)(LPCVOID, LPCSTR, LPVOID *, PUINT);
    using SizeFn = DWORD(WINAPI *)(LPCSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI *)(LPCSTR, DWORD, DWORD, LPVOID);
    HMODULE module_ = nullptr;
    QueryFn query_ = nullptr;
    SizeFn size_ = nullptr;
    InfoFn info_ = nullptr;
};

class CRegistryKeyA {
public:
    CRegistryKeyA(HKEY parent, const char *name) : status_(RegOpenKeyExA(parent, name, 0, KEY_READ, &key_))
    {
        // Null keeps the destructor from closing a key that was not opened; status_ stays for the
        // caller to print.
        if (status_ != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~CRegistryKeyA()
    {
        if (key_)
            RegCloseKey(key_);
    }
    CRegistryKeyA(const CRegistryKeyA &) = delete;
    CRegistryKeyA &operator=(const CRegistryKeyA &) = delete;
    LONG Status() const { return status_; }
    HKEY Get() const { return key_; }

private:
    // Must stay declared before status_. Members are initialized in this order, and the
    // initializer of status_ opens the key into key_; the other way round, this null would
    // overwrite the opened handle.
    HKEY key_ = nullptr;
    LONG status_;
};

// A product whose key or version cannot be read still gets a line, with the error code in place of
// the version.
std::string ProductLine(HKEY products, const char *name)
{
    CRegistryKeyA product(products, name);
    if (product.Status() != ERROR_SUCCESS)
        return Format("Product: %s ERROR(0x%X)\r\n", name, static_cast<unsigned>(product.Status()));
    // Taken as text whatever its type; the extra byte keeps a value without a terminator
    // from running past the buffer.
    char version[kHeaderLineBytes + 1] = {};
    DWORD size = kHeaderLineBytes;
    // A value larger than the buffer fails with ERROR_MORE_DATA (234), so its line reads
    // ERROR(0xEA) rather than a shortened version.
    const LONG status = RegQueryValueExA(product.Get(), "Version", nullptr, nullptr,
                                         reinterpret_cast<BYTE *>(version), &size);
    if (status != ERROR_SUCCESS)
        return Format("Product: %s; Version: ERROR(0x%X)\r\n", name, static_cast<unsigned>(status));
    return Format("Product: %s; Version: %s\r\n", name, version);
}

}  // namespace

void CHeaderLines::Add(const char *line) { lines_.emplace_back(line); }

void CHeaderLines::AddCut(const char *line)
{
    std::string text(line);
    // A cut line is exactly kHeaderLineBytes long with its line end, which is put back because the
    // cut removed it. A line of just that length stays whole.
    if (text.size() > kHeaderLineBytes) {
        text.resize(kHeaderLineBytes - 2);
        text += "\r\n";
    }
    lines_.push_back(std::move(text));
}

LONGLONG CHeaderLines::Write() const
{
    // Counts the bytes of the lines before the current one: with lines of 8 and 30 bytes the third
    // goes to offset 38. The final sum is the end that WriteTraceHeader publishes.
    LONGLONG at = 0;
    for (const auto &line : lines_) {
        const auto size = static_cast<DWORD>(line.size());
        if (g_traceFileEnd) {
            // Nobody else writes before the end is published.
            WriteAtReservedOffset(at, line.data(), size);
        } else {
            DWORD written = 0;
            WriteFile(traceFile, line.data(), size, &written, nullptr);
        }
        at += size;
    }
    return at;
}

std::string OsLine(DWORD platform, DWORD major, DWORD minor, BYTE product_type)
{
    const std::string unknown = Format("OS: UNKNOWN OS(Major:%d Minor:%d)\r\n", static_cast<int>(major),
                                       static_cast<int>(minor));
    if (platform != VER_PLATFORM_WIN32_NT)
        return unknown;
    if (major == 6) {
        if (minor == 1)
            return "OS: Windows7\r\n";
        if (minor == 0)
            return product_type == VER_NT_WORKSTATION ? "OS: WindowsVista\r\n" : "OS: Server2008\r\n";
        // Minor versions from 2 up end here: 6.2 gives "OS: UNKNOWN OS(Major:6 Minor:2)".
        return unknown;
    }
    if (major == 5) {
        if (minor == 2)
            return "OS: Server2003\r\n";
        if (minor == 1)
            return "OS: WindowsXP\r\n";
        // Taken for 5.0 and for any minor version of 5 other than 1 and 2.
        return "OS: Windows2000\r\n";
    }
    return unknown;
}

void WriteOsLines(CHeaderLines &header)
{
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&info))) {
        // With everything zero the platform is not NT, so the lines become "OS: UNKNOWN OS(Major:0
        // Minor:0)" and an empty service pack.
        info = {};
        info.dwOSVersionInfoSize = sizeof info;
    }
    info.szCSDVersion[sizeof info.szCSDVersion - 1] = '\0';
    header.Add(OsLine(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.wProductType).c_str());
    header.Add(Format("ServicePack: %s\r\n", info.szCSDVersion).c_str());
}

bool WriteFileVersionLine(CHeaderLines &header, HMODULE module)
{
    CVersionLibrary version;
    char file[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(module, file, MAX_PATH);
    // A path that does not fit is cut and reported with the buffer's size, so n equal to MAX_PATH
    // means an incomplete name.
    if (n == 0 || n >= MAX_PATH)
        return false;
    VS_FIXEDFILEINFO fixed;
    if (!version.FileVersion(file, fixed))
        return false;
    // Each DWORD holds two numbers, the high word first: 0x00020005 in dwFileVersionMS prints as
    // 2.5.
    header.Add(Format("FileVersion: %d.%d.%d.%d\r\n", HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                      HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS))
                   .c_str());
    return true;
}

int WriteProductLines(CHeaderLines &header)
{
    CRegistryKeyA products(HKEY_LOCAL_MACHINE, kProductsKey);
    if (products.Status() != ERROR_SUCCESS)
        return 0;
    int count = 0;
    for (DWORD index = 0;; ++index) {
        char name[kHeaderLineBytes] = {};
        // Set anew for each key, because the call replaces the capacity with the length of the
        // name it returned.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(products.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        header.AddCut(ProductLine(products.Get(), name).c_str());
        ++count;
    }
    // Includes products whose line shows an error, so zero means that the key could not be opened
    // or no subkey was listed.
    return count;
}

void WriteDateTimeLine(CHeaderLines &header, const SYSTEMTIME &now)
{
    // Month comes before day, and zero filling keeps the line at 25 bytes with its line end.
    header.Add(Format("%02d/%02d/%04d %02d:%02d:%02d.%03d\r\n", now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute,
                      now.wSecond, now.wMilliseconds)
                   .c_str());
}

void WriteTraceHeader(HMODULE module, bool alone)
{
    if (traceFile == INVALID_HANDLE_VALUE)
        return;
    // At load nobody else writes yet; the lock is what the record writers below require.
    CTraceLockGuard lock;
    if (!alone) {
        // Another process made the shared end; until it publishes it, its header may be
        // unfinished, and this process's first record waits for it.
        const LONGLONG published = PublishedEnd(g_traceFileEnd);
        if (published == 0) {
            g_traceContinuationPending = true;
            return;
        }
        // The published value comes from memory that other processes can write, so it is compared
        // with the file before a record is placed by it.
        if (PublishedEndFitsTheFile(published)) {
            WriteContinuationRecord();
            return;
        }
        // From here on the process goes by the file's own size, as one that is alone does.
        AbandonSharedFileEnd("the shared end does not fit the trace file: not used");
    }
    const LONGLONG size = TraceFileSize();
    if (size != 0) {
        // The end must be published before the continuation record, which belongs behind the old
        // content: with 5000 bytes in the file, the shared end has to stand at 5000 first.
        if (g_traceFileEnd)
            PublishFileEnd(g_traceFileEnd, size);
        WriteContinuationRecord();
        return;
    }
    CHeaderLines header;
    header.Add("trace3\r\n");
    // The macros give the time this source file was compiled, which may be earlier than that of
    // the rest of the library.
    header.Add("Compiled: " __DATE__ " " __TIME__ "\r\n");
    WriteOsLines(header);
    char machine[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD machine_size = sizeof machine;
    if (!GetComputerNameA(machine, &machine_size))
        machine[0] = '\0';
    header.AddCut(Format("Machine name: %s\r\n", machine).c_str());
    header.Add("Trace Ver: 3.0.1\r\n");
    if (!WriteFileVersionLine(header, module))
        header.Add("FileVersion: UNKNOWN\r\n");
    if (WriteProductLines(header) == 0)
        header.Add("No Tessaly products found\r\n");
    header.Add("installation (LOCAL/NETWORK): not checked\r\n");
    SYSTEMTIME now;
    GetLocalTime(&now);
    WriteDateTimeLine(header, now);
    header.Add(".\r\n");
    // The end is published only after the last line is written. Joined processes wait for it, and
    // an earlier value would let their records land inside the header.
    const LONGLONG end = header.Write();
    if (g_traceFileEnd)
        PublishFileEnd(g_traceFileEnd, end);
}

}  // namespace rv::trace

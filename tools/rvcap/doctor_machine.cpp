/*
 * Builds the machine section's checks and hands them to the report in a fixed order. The check
 * functions start from an ok verdict and lower it when a Windows call fails or a version is
 * absent; the numbers go into values, for the JSON form. The DirectShow classes are tested by
 * really creating them, so CheckMachine needs a thread with a COM apartment, while
 * ComStateOfThisThread has to run before that apartment is entered. Its result therefore travels
 * through the caller and is only added here.
 */
#include "doctor_machine.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <utility>

#include "simulator_link.h"
#include "text.h"

namespace rvcap {
namespace {

std::string Hex32(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The version Windows says it is, not the one it tells programs without a manifest.
Check WindowsCheck()
{
    Check check{"windows", Verdict::kOk, "", "", {}};
    using GetVersion = LONG(WINAPI *)(OSVERSIONINFOEXW *);
    using WineVersion = const char *(__cdecl *)();
    // ntdll is mapped into every Windows process, so asking for its handle is enough: nothing is
    // loaded and nothing has to be freed.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get_version = reinterpret_cast<GetVersion>(reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
    const auto wine_version =
        reinterpret_cast<WineVersion>(reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")));
    OSVERSIONINFOEXW info = {};
    // RtlGetVersion goes by this size to tell the extended structure from the shorter one; without
    // it wProductType would not be filled in.
    info.dwOSVersionInfoSize = sizeof info;
    // The call returns an NTSTATUS, where 0 is success.
    if (!get_version || get_version(&info) != 0) {
        check.verdict = Verdict::kWarning;
        check.found = "the Windows version cannot be read";
        check.advice = "ntdll's RtlGetVersion failed: note the Windows edition by hand for the ticket";
        return check;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%lu.%lu build %lu, %s", info.dwMajorVersion, info.dwMinorVersion,
                  info.dwBuildNumber, info.wProductType == VER_NT_WORKSTATION ? "workstation" : "server");
    check.found = text;
    if (info.szCSDVersion[0])
        check.found += ", " + Narrow(info.szCSDVersion);
    // Wine's ntdll exports this name and Windows' own does not, so finding the pointer is itself
    // the test.
    if (wine_version)
        check.found += std::string(", under Wine ") + wine_version();
    check.values = {{"major", static_cast<double>(info.dwMajorVersion)},
                    {"minor", static_cast<double>(info.dwMinorVersion)},
                    {"build", static_cast<double>(info.dwBuildNumber)}};
    return check;
}

// Gives the four-part file version, or an empty string when the file has no version resource or it
// cannot be read.
std::string FileVersionOf(const std::wstring &path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return {};
    std::string block(size, '\0');
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // VerQueryValueW sets fixed to a place inside block, so block has to live until the numbers
    // are formatted.
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || !fixed)
        return {};
    char text[64];
    // Each DWORD packs two 16-bit parts, high one first: 0x00020005 and 0x00010003 print as
    // 2.5.1.3.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

// The rvuvc.dll this process loaded: the one every host in the same folder would get.
Check LibraryCheck()
{
    Check check{"library", Verdict::kOk, "", "", {}};
    HMODULE library = GetModuleHandleW(L"rvuvc.dll");
    wchar_t path[32768] = {};
    if (!library || GetModuleFileNameW(library, path, sizeof path / sizeof path[0]) == 0) {
        check.verdict = Verdict::kFailure;
        check.found = "rvuvc.dll is not loaded";
        check.advice = "rvcap could not find the library it runs on: reinstall rvuvc";
        return check;
    }
    const std::string version = FileVersionOf(path);
    check.found = Narrow(path) + (version.empty() ? ", no version resource" : ", file version " + version);
    if (SimulatorModule())
        check.found += ", the simulator variant (rvsim.dll beside it)";
    if (version.empty()) {
        check.verdict = Verdict::kWarning;
        check.advice = "the library carries no file version: it is not a build of ours, or the file is damaged";
    }
    return check;
}

// One row of the table below: check_name is the name in the report, the other texts only go into
// its sentences.
struct DirectShowClass {
    const char *check_name;
    const char *class_name;
    CLSID clsid;
    const char *provider;   // the system DLL that implements it
};

// The classes the library creates with CoCreateInstance, and where Windows keeps them.
const DirectShowClass kDirectShowClasses[] = {
    {"filter_graph", "FilterGraph", {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}}, "quartz.dll"},
    {"capture_graph_builder", "CaptureGraphBuilder2",
     {0xbf87b6e1, 0x8c27, 0x11d0, {0xb3, 0xf0, 0x00, 0xaa, 0x00, 0x37, 0x61, 0xc5}}, "qcap.dll"},
    {"sample_grabber", "SampleGrabber", {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}}, "qedit.dll"},
    {"null_renderer", "NullRenderer", {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}}, "qedit.dll"},
    {"device_enumerator", "SystemDeviceEnum",
     {0x62be5d10, 0x60eb, 0x11d0, {0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}}, "devenum.dll"},
};

// The server registered for CLSID, or empty when the class is not registered.
std::wstring RegisteredServer(const CLSID &clsid)
{
    wchar_t guid[64] = {};
    StringFromGUID2(clsid, guid, 64);
    const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
    wchar_t server[1024] = {};
    // The size is in bytes, one wide character short of the buffer: 2046 of 2048, so the last
    // character keeps its zero.
    DWORD size = sizeof server - sizeof server[0];
    // The null value name reads the key's default value, where COM keeps the server's path;
    // RRF_NOEXPAND leaves variables such as %SystemRoot% as they are written.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, server, &size) != ERROR_SUCCESS)
        return {};
    // A key with an empty path is told apart from no key, which the caller reports as not
    // registered.
    return server[0] ? server : L"(no file named)";
}

// The verdict rests on the creation alone; the registration only explains it. A class that is
// registered but cannot be created is a failure.
Check DirectShowCheck(const DirectShowClass &type)
{
    Check check{type.check_name, Verdict::kOk, "", "", {}};
    const std::wstring server = RegisteredServer(type.clsid);
    IUnknown *object = nullptr;
    const HRESULT created =
        CoCreateInstance(type.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object));
    // The object only proves that creation works, so its one reference is given back at once.
    if (object)
        object->Release();
    const std::string where = server.empty() ? "not registered" : "registered (" + Narrow(server) + ")";
    // The cast to unsigned keeps a failure code positive: 0x80040154 is stored as 2147746132.
    check.values = {{"hresult", static_cast<double>(static_cast<unsigned>(created))}};
    if (SUCCEEDED(created)) {
        check.found = std::string(type.class_name) + " " + where + ", created";
        return check;
    }
    check.verdict = Verdict::kFailure;
    check.found = std::string(type.class_name) + " " + where + ", not created (" + Hex32(static_cast<unsigned>(created)) + ")";
    check.advice = std::string("the library cannot build its capture graph without ") + type.class_name + " (" +
                   type.provider + "): install the Windows Media Feature Pack or repair the DirectShow components";
    return check;
}

}  // namespace

Check ComStateOfThisThread()
{
    Check check{"com", Verdict::kOk, "", "", {}};
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    const HRESULT hr = CoGetApartmentType(&type, &qualifier);
    // This code is also a failure HRESULT, so it has to be tested before FAILED; a thread without
    // an apartment is an ordinary state and stays ok.
    if (hr == CO_E_NOTINITIALIZED) {
        check.found = "the calling thread had no COM apartment; rvcap enters the multithreaded one, as a host must "
                      "before camera_open";
    } else if (FAILED(hr)) {
        check.verdict = Verdict::kWarning;
        check.found = "the calling thread's COM state cannot be read (" + Hex32(static_cast<unsigned>(hr)) + ")";
        check.advice = "COM answers oddly on this machine: note it in the ticket";
    } else {
        // Both kinds of single-threaded apartment, the main one included, fall through to the last
        // name.
        const char *name = type == APTTYPE_MTA ? "multithreaded" : type == APTTYPE_NA ? "neutral" : "single-threaded";
        check.found = std::string("the calling thread is in a ") + name + " apartment already";
    }
    check.values = {{"hresult", static_cast<double>(static_cast<unsigned>(hr))}};
    return check;
}

// Add puts a check into the report's current section and nothing here opens one, so the caller
// chooses the section first.
void CheckMachine(DoctorReport &report, Check com_state)
{
    report.Add(WindowsCheck());
    report.Add(LibraryCheck());
    for (const DirectShowClass &type : kDirectShowClasses)
        report.Add(DirectShowCheck(type));
    report.Add(std::move(com_state));
    report.Add(TracingCheck());
}

}  // namespace rvcap

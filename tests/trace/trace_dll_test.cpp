// Tracing as a host meets it: the simulator DLL loaded and unloaded with the real
// registry of the Wine prefix switching tracing on, and the file it leaves read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "registry_snapshot.h"
#include "rvuvc.h"
#include "rvuvc_build_settings.h"
#include "support/child_process.h"
#include "support/paths.h"
#include "trace_dll_fixture.h"
#include "trace_reader.h"

using namespace trace_dll;

// Each case but the first writes a key that falls short in one respect, and none of them may leave
// a file.
TEST_F(TraceDll, OffUnlessTheRegistrySwitchesItOnCompletely)
{
    struct Case {
        const char *what;
        // A plain function pointer takes these lambdas because they capture nothing; the folder is
        // therefore handed in as an argument.
        void (*configure)(TraceDll &test, const std::wstring &folder);
    };
    const Case cases[] = {
        {"no key", [](TraceDll &, const std::wstring &) {}},
        {"DoTrace 0",
         [](TraceDll &, const std::wstring &folder) {
             HKEY key = CreateKey(kTracing);
             // The path is valid here, so the zero alone has to keep tracing off.
             SetNumber(key, L"DoTrace", 0);
             SetText(key, L"TracePath", folder);
             RegCloseKey(key);
         }},
        {"no TracePath",
         [](TraceDll &, const std::wstring &) {
             HKEY key = CreateKey(kTracing);
             SetNumber(key, L"DoTrace", 1);
             RegCloseKey(key);
         }},
        {"empty TracePath",
         [](TraceDll &, const std::wstring &) {
             HKEY key = CreateKey(kTracing);
             SetNumber(key, L"DoTrace", 1);
             SetText(key, L"TracePath", L"");
             RegCloseKey(key);
         }},
        {"TracePath of 300 characters",
         [](TraceDll &, const std::wstring &folder) {
             HKEY key = CreateKey(kTracing);
             SetNumber(key, L"DoTrace", 1);
             // Fills the path to exactly 300 characters: a folder of 40 gives 40 + 1 + 259. The
             // folder must be shorter than 299, or the unsigned count wraps.
             SetText(key, L"TracePath", folder + L"\\" + std::wstring(299 - folder.size(), L'x'));
             RegCloseKey(key);
         }},
        {"folder that does not exist",
         [](TraceDll &, const std::wstring &folder) {
             HKEY key = CreateKey(kTracing);
             SetNumber(key, L"DoTrace", 1);
             SetText(key, L"TracePath", folder + L"\\missing");
             RegCloseKey(key);
         }},
        {"DoTrace of two bytes",
         [](TraceDll &, const std::wstring &folder) {
             HKEY key = CreateKey(kTracing);
             // The bytes read as 1 in little-endian order, but the value has two bytes instead of
             // a DWORD's four and is of type REG_BINARY; it must not count as switched on.
             const BYTE one[2] = {1, 0};
             RegSetValueExW(key, L"DoTrace", 0, REG_BINARY, one, 2);
             SetText(key, L"TracePath", folder);
             RegCloseKey(key);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's values, so that a DoTrace of 1 does not carry over into the
        // next case.
        ASSERT_TRUE(rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kTracing, 0));
        c.configure(*this, folder_);
        LoadExerciseUnload();
        // The cases share one folder, so a file left by one case makes the later ones fail too;
        // the first failure is the one to look at.
        EXPECT_TRUE(FolderIsEmpty());
    }
    // An empty TracePath must not put the file in the root of the drive.
    const std::wstring root_file = L"\\" + file_.substr(file_.find_last_of(L'\\') + 1);
    // Prefixing the bare file name with a backslash names the root of the current drive, where an
    // empty folder plus a separator would lead.
    EXPECT_EQ(GetFileAttributesW(root_file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TraceDll, HeaderLinesByteForByte)
{
    SwitchOn();
    SYSTEMTIME before;
    GetLocalTime(&before);
    LoadExerciseUnload();
    const TraceFile trace = Read();
    // Eleven lines is the count without products, where a single line stands in the products'
    // place.
    ASSERT_EQ(trace.header.size(), 11u);

    OSVERSIONINFOEXA os = {};
    // The size must be set before the call; it tells Windows that the longer structure is meant.
    os.dwOSVersionInfoSize = sizeof os;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&os)));
    // Version 10.0 gives "OS: UNKNOWN OS(Major:10 Minor:0)"; of the versions handled here, 6.1 is
    // the one with a name.
    std::string os_line = "OS: UNKNOWN OS(Major:" + std::to_string(os.dwMajorVersion) +
                          " Minor:" + std::to_string(os.dwMinorVersion) + ")";
    if (os.dwMajorVersion == 6 && os.dwMinorVersion == 1)
        os_line = "OS: Windows7";
    char machine[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // The call wants a count of characters with room for the terminator, which equals sizeof for a
    // char array.
    DWORD machine_size = sizeof machine;
    ASSERT_TRUE(GetComputerNameA(machine, &machine_size));
    char version[64];
    std::snprintf(version, sizeof version, "FileVersion: %d.%d.%d.%d", RVUVC_VERSION_MAJOR, RVUVC_VERSION_MINOR,
                  RVUVC_VERSION_PATCH, RVUVC_VERSION_TWEAK);

    EXPECT_EQ(trace.header[0], "trace3");
    // The build time is not known to the test, so only its shape is checked. A one-digit day is
    // padded with a space, which the class [ 1-3] allows.
    EXPECT_TRUE(std::regex_match(trace.header[1],
                                 std::regex("Compiled: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
                                            "20[0-9]{2} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << trace.header[1];
    EXPECT_EQ(trace.header[2], os_line);
    // Without a service pack the string is empty and the line ends in the space after the colon.
    EXPECT_EQ(trace.header[3], std::string("ServicePack: ") + os.szCSDVersion);
    EXPECT_EQ(trace.header[4], std::string("Machine name: ") + machine);
    EXPECT_EQ(trace.header[5], "Trace Ver: 3.0.1");
    EXPECT_EQ(trace.header[6], version);
    EXPECT_EQ(trace.header[7], "No Tessaly products found");
    EXPECT_EQ(trace.header[8], "installation (LOCAL/NETWORK): not checked");
    int month, day, year, hour, minute, second, ms;
    ASSERT_EQ(std::sscanf(trace.header[9].c_str(), "%2d/%2d/%4d %2d:%2d:%2d.%3d", &month, &day, &year, &hour, &minute,
                          &second, &ms),
              7);
    // The widths given to sscanf are upper limits, so it would accept unpadded fields. The length
    // catches those: 10 for the date, 1 for the space, 12 for the time with milliseconds.
    EXPECT_EQ(trace.header[9].size(), 23u);
    EXPECT_EQ(year, before.wYear);
    EXPECT_EQ(trace.header[10], ".");

    // Byte for byte: every line ends in CR LF and the records follow the "." line at once.
    std::string expected;
    for (const auto &line : trace.header)
        expected += line + "\r\n";
    // The reader hands out header lines without their endings, so the endings have to be checked
    // on the raw bytes.
    EXPECT_EQ(trace.bytes.substr(0, expected.size()), expected);

    // Verbosity 0: the level-10 camera_get_image leaves nothing.
    EXPECT_EQ(Opens(trace), (Lines{">:camera_init", ">:camera_device_count", ">:camera_cleanup"}));
    ASSERT_GE(trace.records.size(), 2u);
    // Two stamp records come ahead of the first scope, which is why Opens filters by type instead
    // of by position.
    EXPECT_EQ(trace.records[0].type, 't');
    EXPECT_EQ(trace.records[1].type, 'T');
}

TEST_F(TraceDll, PathWithOrWithoutBackslashAndVerbosity)
{
    // The suffix makes TracePath end in a backslash, while Read still opens the plain folder and
    // name, so both spellings must lead to one file. Level 10 also brings in camera_get_image.
    SwitchOn(-1, 10, 0, L"\\");
    LoadExerciseUnload();
    EXPECT_EQ(Opens(Read()), (Lines{">:camera_init", ">:camera_get_image", ">:camera_device_count", ">:camera_cleanup"}));
}

TEST_F(TraceDll, NewFileAlways0ContinuesTheFile)
{
    // Both runs happen in one process and so arrive at the same file name; with 0 the second run
    // appends behind the first.
    SwitchOn(0);
    LoadExerciseUnload();
    LoadExerciseUnload();
    const TraceFile trace = Read();
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[16];
    // Month, day, year with dashes, unlike the slashes of the header's time line.
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", now.wMonth, now.wDay, now.wYear);
    EXPECT_EQ(Opens(trace), (Lines{">:camera_init", ">:camera_device_count", ">:camera_cleanup", std::string("N:") + date,
                                   ">:camera_init", ">:camera_device_count", ">:camera_cleanup"}));
    // The continuation record is not stamped: it follows the last record of the first run.
    for (std::size_t i = 0; i + 1 < trace.records.size(); ++i)
        if (trace.records[i + 1].type == 'N') {
            // A stamp written with the continuation would stand between the two records and show
            // up here as 't' or 'T' instead of the close.
            EXPECT_EQ(trace.records[i].type, '<');
        }
}

TEST_F(TraceDll, AnExistingEmptyFileGetsTheHeader)
{
    SwitchOn(0);
    // CREATE_NEW fails if the file is already there, so the test is sure to start from an empty
    // one. The handle shares nothing and must be closed before the DLL opens the file.
    HANDLE empty = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(empty, INVALID_HANDLE_VALUE);
    CloseHandle(empty);
    LoadExerciseUnload();
    const TraceFile trace = Read();
    EXPECT_EQ(trace.header.size(), 11u);
    // No 'N' record is expected: a file of length zero counts as new, not as one to continue.
    EXPECT_EQ(Opens(trace), (Lines{">:camera_init", ">:camera_device_count", ">:camera_cleanup"}));
}

TEST_F(TraceDll, OtherwiseEveryStartRecreatesTheFile)
{
    // -1 leaves the value out, 1 is the plain yes and 7 stands for other non-zero numbers; all
    // three must start the file afresh.
    for (long long new_file_always : {-1LL, 1LL, 7LL}) {
        SCOPED_TRACE(new_file_always);
        // Without this the values of the previous round would remain in the key.
        ASSERT_TRUE(rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kTracing, 0));
        SwitchOn(new_file_always, 10);
        LoadExerciseUnload();
        {
            // The second run makes a single call, so a file with exactly one open proves that the
            // first run's records are gone.
            Library lib;
            ASSERT_TRUE(lib.Loaded());
            lib.Resolve<decltype(camera_init)>("camera_init")();
        }
        const TraceFile trace = Read();
        EXPECT_EQ(trace.header.size(), 11u);
        EXPECT_EQ(Opens(trace), (Lines{">:camera_init"}));
    }
}

TEST_F(TraceDll, KeyOnlyInThe32BitViewIsUsed)
{
    SwitchOn(-1, -1, KEY_WOW64_32KEY);
    HKEY native = nullptr;
    // If the native view saw the key as well, the test would pass without the 32-bit view being
    // looked at.
    ASSERT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTracing, 0, KEY_READ, &native), ERROR_SUCCESS)
        << "the two views are one in this prefix";
    LoadExerciseUnload();
    EXPECT_EQ(Opens(Read()), (Lines{">:camera_init", ">:camera_device_count", ">:camera_cleanup"}));
}

TEST_F(TraceDll, ProductLines)
{
    SwitchOn();
    HKEY products = CreateKey(kProducts);
    // Creates a subkey of the products key and gives back its handle, which the caller closes.
    auto product = [&](const wchar_t *name) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(products, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    };
    HKEY a = product(L"A");   // no Version value
    RegCloseKey(a);
    HKEY b = product(L"B");
    SetText(b, L"Version", L"2.1.0");
    RegCloseKey(b);
    // Name and version come to 300 characters of line.
    const std::wstring long_name = L"C" + std::wstring(99, L'n');
    HKEY c = product(long_name.c_str());
    // 300 less "Product: " (9), the name (100), "; Version: " (11) and CR LF (2) leaves 178
    // characters of version.
    SetText(c, L"Version", std::wstring(300 - 9 - 100 - 11 - 2, L'v'));
    RegCloseKey(c);
    HKEY d = product(L"D");   // taken as text whatever its type
    // Stored in little-endian order the bytes are 31 32 00 00, which read as text give "12".
    SetNumber(d, L"Version", 0x00003231);
    RegCloseKey(d);
    RegCloseKey(products);

    LoadExerciseUnload();
    const TraceFile trace = Read();
    // Four product lines replace the single "none found" line: 11 - 1 + 4 = 14.
    ASSERT_EQ(trace.header.size(), 14u);
    const std::string long_line = "Product: " + Narrow(long_name) + "; Version: " + std::string(178, 'v');
    ASSERT_EQ(long_line.size() + 2, 300u);
    // 0x2 is ERROR_FILE_NOT_FOUND, what the registry reports for a value that is not there.
    EXPECT_EQ(trace.header[7], "Product: A; Version: ERROR(0x2)");
    EXPECT_EQ(trace.header[8], "Product: B; Version: 2.1.0");
    // The full line has 298 characters without CR LF; the header is expected to keep the first
    // 258.
    EXPECT_EQ(trace.header[9], long_line.substr(0, 258));
    EXPECT_EQ(trace.header[10], "Product: D; Version: 12");
    EXPECT_EQ(trace.header[11], "installation (LOCAL/NETWORK): not checked");
}

TEST_F(TraceDll, ProductsKeyWithoutSubkeys)
{
    SwitchOn();
    // The handle is closed at once but the key stays, so an existing key without subkeys must read
    // the same as no key.
    RegCloseKey(CreateKey(kProducts));
    LoadExerciseUnload();
    const TraceFile trace = Read();
    ASSERT_EQ(trace.header.size(), 11u);
    EXPECT_EQ(trace.header[7], "No Tessaly products found");
}

// A child that loads the library, says so, waits for the word to go and then writes many
// scopes into the shared file, at the same time as its sibling.
RVTEST_CHILD(trace_writer)
{
    Library lib;
    // Each failure has its own exit code, 2 to 5, so the parent's check on 0 shows which step went
    // wrong.
    if (!lib.Loaded())
        return 2;
    auto *get_vid = lib.Resolve<decltype(camera_get_vid)>("camera_get_vid");
    if (!get_vid)
        return 3;
    // The arguments come in the order the parent builds them: number of calls, semaphore name,
    // event name.
    const int calls = std::stoi(args.at(0));
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, args.at(1).c_str());
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, args.at(2).c_str());
    if (!ready || !go)
        return 4;
    // Sent after the DLL is loaded, so that both children are ready to write when the event is
    // set.
    ReleaseSemaphore(ready, 1, nullptr);
    // The limit lets the child end by itself if the parent never sets the event.
    const bool started = WaitForSingleObject(go, 60000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    CloseHandle(go);
    if (!started)
        return 5;
    for (int i = 0; i < calls; ++i)
        get_vid(nullptr);
    return 0;
}

TEST_F(TraceDll, TwoProcessesShareOneFileWithoutLosingARecord)
{
    // With 0 the second process joins the file; the default would recreate it under the first one.
    SwitchOn(0);
    constexpr int kCalls = 5000;
    // The process id keeps the names apart from those of another test run on the same machine.
    const std::string suffix = std::to_string(GetCurrentProcessId());
    const std::string ready_name = "rvuvc-trace-test-ready-" + suffix, go_name = "rvuvc-trace-test-go-" + suffix;
    // Starts at 0 and goes up to 2, one count for each child.
    HANDLE ready = CreateSemaphoreA(nullptr, 0, 2, ready_name.c_str());
    // Manual reset, so a single SetEvent releases both children; an auto-reset event would let
    // just one through.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, go_name.c_str());
    ASSERT_TRUE(ready && go);
    {
        const std::vector<std::string> args = {std::to_string(kCalls), ready_name, go_name};
        rvtest::ChildProcess first("trace_writer", args);
        rvtest::ChildProcess second("trace_writer", args);
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(second.Started());
        // One wait for each child; the writing starts after both have reported.
        EXPECT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
        SetEvent(go);
        EXPECT_EQ(first.Wait(120000), 0);
        EXPECT_EQ(second.Wait(120000), 0);
    }
    CloseHandle(ready);
    CloseHandle(go);
    const TraceFile trace = Read();   // fails on any torn record
    EXPECT_EQ(trace.header.size(), 11u);
    std::map<std::uint32_t, int> opens, closes;
    std::map<std::uint32_t, char> last;
    int continuations = 0;
    for (const auto &record : trace.records) {
        if (record.type == '>') {
            EXPECT_EQ(record.text, "camera_get_vid");
            // A thread not seen before gets a zero character from the map, so its first open
            // passes while a close without an open fails.
            EXPECT_NE(last[record.thread], '>') << "two opens in a row on thread " << record.thread;
            ++opens[record.thread];
        } else if (record.type == '<') {
            EXPECT_EQ(last[record.thread], '>') << "a close without its open on thread " << record.thread;
            ++closes[record.thread];
        } else if (record.type == 'N') {
            ++continuations;
        }
        if (record.type == '>' || record.type == '<')
            last[record.thread] = record.type;
    }
    EXPECT_EQ(continuations, 1);   // the second start found the first one's file
    // Each child writes from one thread, and the ids differ because both processes are alive at
    // the same time.
    ASSERT_EQ(opens.size(), 2u);
    for (const auto &[thread, n] : opens) {
        EXPECT_EQ(n, kCalls) << thread;
        // A thread without closes yields 0 from the map and fails the comparison.
        EXPECT_EQ(closes[thread], kCalls) << thread;
    }
}


TEST_F(TraceDll, ARefusedReaderDescriptionIsToldToTheDebuggerAndToTheTrace)
{
    const std::wstring description = folder_ + L"\\desk.ini";
    HANDLE file = CreateFileW(description.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const char text[] = "[reader]\n\nfoo = 1\n";
    DWORD written = 0;
    // The - 1 leaves the terminator out of the file.
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(SetEnvironmentVariableW(L"RVSIM_READERS", description.c_str()));
    // Verbosity 0, so the refusal must be recorded even at the lowest level.
    SwitchOn(1, 0);

    // Installed before the DLL is loaded, so nothing it says while loading is missed.
    DebuggerOutput debugger;
    {
        Library lib;
        ASSERT_TRUE(lib.Loaded());
        auto *enumerate = lib.Resolve<decltype(camera_device_enumerate)>("camera_device_enumerate");
        auto *count = lib.Resolve<decltype(camera_device_count)>("camera_device_count");
        ASSERT_TRUE(enumerate && count);
        enumerate(nullptr, 0);
        EXPECT_EQ(count(), 0);
        enumerate(nullptr, 0);  // said once, not at every call
    }
    // Taken back so that later tests in this process do not see the description.
    SetEnvironmentVariableW(L"RVSIM_READERS", nullptr);

    const std::string reason = "RVSIM_READERS: " + Narrow(description) + ": line 3: unknown key 'foo'";
    ASSERT_EQ(debugger.Strings().size(), 1u);
    // The terminator is part of what the debugger gets. It is built with a count because a "\0"
    // literal would be taken as an empty string.
    EXPECT_EQ(debugger.Strings()[0], "rvsim: the machine has no readers: " + reason + "\n" + std::string(1, '\0'));

    const TraceFile trace = Read();
    int told = 0;
    // Adds 1 for each record that contains the sentence, whatever stands around it.
    for (const auto &record : trace.records)
        told += record.text.find("the simulator refused its reader description: " + reason) != std::string::npos;
    EXPECT_EQ(told, 1);
}

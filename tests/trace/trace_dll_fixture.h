/*
 * Runs the simulator DLL as a host would and turns the file it leaves into data a test can
 * compare. TraceDll empties the product's registry keys, makes a fresh folder and works out the
 * file name the DLL is expected to use. A test then writes settings with SwitchOn, loads,
 * exercises and unloads the DLL through Library, and parses the result with Read. The settings
 * have to be in the registry before the DLL runs, and the file is read back after the unload.
 * DebuggerOutput stands apart from the file and gathers debug strings raised inside the test
 * process.
 */
#pragma once
// Tracing as a host meets it: the simulator DLL loaded and unloaded with the real registry
// of the Wine prefix switching tracing on, a folder of the test's own for the file, and the
// file read back with the trace reader. Suites using it run in the prefix kept for the
// suites that change the registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "registry_snapshot.h"
#include "rvuvc.h"
#include "support/paths.h"
#include "trace_reader.h"

namespace trace_dll {

constexpr wchar_t kRavenel[] = L"SOFTWARE\\Ravenel";
constexpr wchar_t kTracing[] = L"SOFTWARE\\Ravenel\\Tracing";
constexpr wchar_t kProducts[] = L"SOFTWARE\\Ravenel\\Products";

class Library {
public:
    // The altered search path makes Windows look for the DLL's own dependencies in the DLL's
    // folder instead of the test program's, and it needs an absolute path. A failed load leaves
    // module_ null, which callers check through Loaded().
    Library() : module_(LoadLibraryExW(rvtest::SimDllPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
    ~Library()
    {
        if (module_)
            FreeLibrary(module_);
    }
    // A copy would call FreeLibrary a second time for one load and upset the module's reference
    // count.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    bool Loaded() const { return module_ != nullptr; }
    template <class Fn>
    Fn *Resolve(const char *name) const
    {
        // The step through void * keeps compilers from warning about a cast between unrelated
        // function types. Nothing checks that Fn fits the export, so callers pass decltype of the
        // header's declaration; a missing export gives null.
        return reinterpret_cast<Fn *>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }
    // A few calls that trace: camera_init and camera_cleanup (level 0), camera_get_image
    // (level 10) on a handle the library does not know.
    void Exercise() const
    {
        auto *init = Resolve<decltype(camera_init)>("camera_init");
        auto *cleanup = Resolve<decltype(camera_cleanup)>("camera_cleanup");
        auto *get_image = Resolve<decltype(camera_get_image)>("camera_get_image");
        auto *count = Resolve<decltype(camera_device_count)>("camera_device_count");
        // A failed ASSERT returns from Exercise alone, and the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(init && cleanup && get_image && count);
        init();
        void *buffer = nullptr;
        // The order of these calls is the order of scopes the tests expect: init, get_image when
        // the level lets it through, device_count, cleanup.
        EXPECT_EQ(get_image(nullptr, 0, &buffer), -1);
        EXPECT_EQ(count(), 0);
        cleanup();
    }

private:
    HMODULE module_;
};

inline std::string Narrow(const std::wstring &text)
{
    std::string out;
    // Keeps the low byte of each character, so the result is right for ASCII text; U+0141 would
    // come out as 0x41, 'A'.
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}

struct TraceFile {
    std::vector<std::string> header;     // lines without CR LF
    std::vector<rvtrace::Record> records;
    std::string bytes;
};

class TraceDll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both registry views are emptied, since a key left in either one could switch tracing on
        // in a test that expects it off.
        ASSERT_TRUE(rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kRavenel, 0));
        ASSERT_TRUE(rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kRavenel, KEY_WOW64_32KEY));
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        // Process id and tick count keep runs apart, and CreateDirectoryW fails on a folder that
        // exists, so a test cannot start with another run's files.
        folder_ = std::wstring(temp) + L"rvuvc-trace-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        std::wstring self = rvtest::SelfPath();
        // "C:\t\suite.exe" becomes "suite.exe" here and "suite" after the resize, which needs a
        // dot in the name.
        std::wstring exe = self.substr(self.find_last_of(L'\\') + 1);
        exe.resize(exe.find_last_of(L'.'));
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        // Must equal the name the DLL builds for itself, session number included, because Read
        // opens exactly this path.
        file_ = folder_ + L"\\" + exe + L".rvuvc.dll.x64." + std::to_wstring(session) + L".trc3";
    }

    void TearDown() override
    {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((folder_ + L"\\" + found.cFileName).c_str());
            while (FindNextFileW(find, &found));
            FindClose(find);
        }
        // Windows removes a folder only when it is empty, hence the deletions first.
        RemoveDirectoryW(folder_.c_str());
    }

    // Creates missing parent keys as well. The caller closes the handle. It uses EXPECT because
    // ASSERT cannot be used in a function that returns a value; a failure returns null.
    static HKEY CreateKey(const wchar_t *path, REGSAM view = 0)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    static void SetNumber(HKEY key, const wchar_t *name, DWORD value)
    {
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
    static void SetText(HKEY key, const wchar_t *name, const std::wstring &value)
    {
        // The size is in bytes and counts the terminator: "2.1.0" is (5 + 1) * 2 = 12.
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // DoTrace 1 and TracePath the test's folder; NewFileAlways and Verbosity only when
    // given (negative: leave out).
    void SwitchOn(long long new_file_always = -1, long long verbosity = -1, REGSAM view = 0,
                  const std::wstring &suffix = L"")
    {
        HKEY key = CreateKey(kTracing, view);
        SetNumber(key, L"DoTrace", 1);
        SetText(key, L"TracePath", folder_ + suffix);
        // Zero is a real setting that tests pass, so absence needs a negative number, and long
        // long still holds every DWORD.
        if (new_file_always >= 0)
            SetNumber(key, L"NewFileAlways", static_cast<DWORD>(new_file_always));
        if (verbosity >= 0)
            SetNumber(key, L"Verbosity", static_cast<DWORD>(verbosity));
        RegCloseKey(key);
    }

    static void LoadExerciseUnload()
    {
        // The destructor unloads the DLL before this returns, so the caller can go straight to the
        // file.
        Library lib;
        ASSERT_TRUE(lib.Loaded());
        lib.Exercise();
    }

    bool FolderIsEmpty() const
    {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
        bool empty = true;
        if (find != INVALID_HANDLE_VALUE) {
            // An existing folder lists "." and ".." even with nothing in it, so these two do not
            // count.
            do
                if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
                    empty = false;
            while (FindNextFileW(find, &found));
            FindClose(find);
        }
        return empty;
    }

    TraceFile Read() const
    {
        TraceFile trace;
        // Sharing write access lets the open succeed even while another handle is still writing to
        // the file.
        HANDLE file = CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << Narrow(file_);
        if (file == INVALID_HANDLE_VALUE)
            return trace;
        char chunk[65536];
        DWORD got = 0;
        // A successful read of zero bytes marks the end of the file.
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got)
            trace.bytes.append(chunk, got);
        CloseHandle(file);
        rvtrace::MemorySource source(trace.bytes);
        rvtrace::TraceReader reader(source);
        // The header has to be consumed first, since Next goes on from where ReadHeader stopped.
        EXPECT_EQ(reader.ReadHeader(trace.header), rvtrace::ReadStatus::kOk) << reader.Problem();
        rvtrace::Record record;
        rvtrace::ReadStatus status;
        while ((status = reader.Next(record)) == rvtrace::ReadStatus::kOk)
            trace.records.push_back(record);
        // The loop stops at the first status other than kOk; anything but kEnd means a record that
        // did not parse, and fails the test.
        EXPECT_EQ(status, rvtrace::ReadStatus::kEnd) << reader.Problem();
        return trace;
    }

    // Scope opens and error lines as "type:text", in order.
    static std::vector<std::string> Opens(const TraceFile &trace)
    {
        // The 'N' records are those written when a later start continues a file, with the date as
        // text. Closes, stamps and other types are left out.
        std::vector<std::string> out;
        for (const auto &record : trace.records)
            if (record.type == '>' || record.type == 'N')
                out.push_back(std::string(1, record.type) + ":" + record.text);
        return out;
    }

    // As members, these are constructed before SetUp deletes the keys and destroyed after
    // TearDown.
    rvtest::RegistrySnapshot native_{HKEY_LOCAL_MACHINE, kRavenel, 0};
    rvtest::RegistrySnapshot wow32_{HKEY_LOCAL_MACHINE, kRavenel, KEY_WOW64_32KEY};
    std::wstring folder_;
    std::wstring file_;
};

using Lines = std::vector<std::string>;

// What OutputDebugStringA hands a debugger while the object lives: it raises
// DBG_PRINTEXCEPTION_C, which a vectored handler sees before anything else does.
class DebuggerOutput {
public:
    // The 1 puts the handler at the head of the list. The list of strings is shared by all
    // objects, so each new object starts by clearing it.
    DebuggerOutput() : handler_(AddVectoredExceptionHandler(1, Catch)) { Strings().clear(); }
    ~DebuggerOutput() { RemoveVectoredExceptionHandler(handler_); }
    DebuggerOutput(const DebuggerOutput &) = delete;
    DebuggerOutput &operator=(const DebuggerOutput &) = delete;
    // Each string as the debugger got it, its terminator included.
    static std::vector<std::string> &Strings()
    {
        // Static because Windows passes the handler no pointer to the object.
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static LONG CALLBACK Catch(EXCEPTION_POINTERS *info)
    {
        const EXCEPTION_RECORD *record = info->ExceptionRecord;
        // Parameter 0 is the length with the terminator and parameter 1 the address of the text,
        // so "hi\n" arrives with length 4 and is stored as four characters.
        if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2)
            Strings().emplace_back(reinterpret_cast<const char *>(record->ExceptionInformation[1]),
                                 static_cast<std::size_t>(record->ExceptionInformation[0]));
        // The exception is passed on, so OutputDebugStringA deals with it as if nobody had looked.
        return EXCEPTION_CONTINUE_SEARCH;
    }
    void *handler_;
};

}  // namespace trace_dll

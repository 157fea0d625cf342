// The trace folder is writable by others (C:\Traces inherits "Authenticated Users: Modify"
// from C:\): whatever they plant at the trace file's predictable name, the library must
// neither write through it nor be fooled by registry values of the wrong type.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "trace/trace_dll_fixture.h"

using namespace trace_dll;

namespace {

class TraceFileAttack : public TraceDll {
protected:
    // A file outside the trace folder that a planted link points to.
    void SetUp() override
    {
        TraceDll::SetUp();
        // A sibling of the trace folder: for a folder T the victim is T.victim, so it neither
        // counts as content of the folder nor goes when the folder is removed.
        victim_ = folder_ + L".victim";
        WriteVictim();
    }
    // Wine's DeleteFile deletes what a symbolic link points to, so the planted links go
    // with rm, which never follows one.
    void TearDown() override
    {
        // The wait ends once the folder's own entry is gone, so the victim is normally deleted
        // after the links that lead to it.
        RunUnix(L"Z:\\bin\\rm -rf " + UnixPath(folder_), [&] { return !Exists(folder_); });
        DeleteFileW(victim_.c_str());
        TraceDll::TearDown();
    }
    void WriteVictim() const
    {
        // CREATE_ALWAYS empties an existing file, so a second call restores the exact content
        // whatever happened to it before. A failed ASSERT leaves only this function, not the test
        // that called it.
        HANDLE file = CreateFileW(victim_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, kVictimBytes.data(), static_cast<DWORD>(kVictimBytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    std::string VictimBytes() const
    {
        std::string bytes;
        HANDLE file = CreateFileW(victim_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        // The marker differs from kVictimBytes, so a victim that was deleted or cannot be opened
        // fails the comparison just as a changed one does.
        if (file == INVALID_HANDLE_VALUE)
            return "(gone)";
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got)
            bytes.append(chunk, got);
        CloseHandle(file);
        return bytes;
    }
    // Runs a Unix program, as Wine can, and waits until done() says its work is there:
    // Wine's handle of a Unix program tells neither its end nor its exit code.
    template <class Done>
    static bool RunUnix(const std::wstring &command_line, Done done)
    {
        // CreateProcessW may write into its command line, so it gets a private, mutable copy.
        std::wstring command = command_line;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return false;
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        // Up to 3000 polls with 10 ms between them: work that never shows up makes this return
        // false after some 30 seconds instead of hanging the test.
        for (int i = 0; i < 3000; ++i) {
            if (done())
                return true;
            Sleep(10);
        }
        return false;
    }
    static bool Exists(const std::wstring &path)
    {
        // The search reports the directory entry itself and not what a link leads to, which is
        // what both the wait for a new link and the wait for a removed folder need.
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(path.c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        FindClose(find);
        return true;
    }
    // A Unix symbolic link stands in for a Windows one. (Paths unquoted: Wine hands a Unix
    // program its arguments split at blanks, quotes kept.)
    static bool UnixSymlink(const std::wstring &target, const std::wstring &link)
    {
        return RunUnix(L"Z:\\bin\\ln -s " + UnixPath(target) + L" " + UnixPath(link), [&] { return Exists(link); });
    }
    static std::wstring UnixPath(const std::wstring &windows_path)
    {
        using Converter = char *(CDECL *)(const wchar_t *);
        // Wine alone exports this function, so it is looked up at run time; elsewhere the pointer
        // is null and the path comes back empty.
        auto convert = reinterpret_cast<Converter>(
            reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (!convert)
            return L"";
        char *unix_path = convert(windows_path.c_str());
        std::wstring out(unix_path, unix_path + std::strlen(unix_path));
        // The converted path was allocated on the process heap and belongs to the caller, so it is
        // freed there after the copy.
        HeapFree(GetProcessHeap(), 0, unix_path);
        return out;
    }
    static int RefusalsTold(const DebuggerOutput &debugger)
    {
        int told = 0;
        // rfind with position 0 can match only at the start, so a line that holds the prefix
        // further in adds 0 and a line that begins with it adds 1.
        for (const std::string &line : debugger.Strings())
            told += line.rfind("rvuvc: tracing is off: ", 0) == 0;
        return told;
    }

    static inline const std::string kVictimBytes = std::string(49, 'v') + "\n";   // 50 bytes
    std::wstring victim_;
};

}  // namespace

TEST_F(TraceFileAttack, NothingPlantedAtTheTraceNameIsWrittenThrough)
{
    struct Plant {
        const char *what;
        // A plain function pointer suffices because the lambdas below capture nothing; each
        // returns true only when its object is in place.
        bool (*plant)(const std::wstring &victim, const std::wstring &name);
    };
    const Plant plants[] = {
        {"symbolic link", [](const std::wstring &victim, const std::wstring &name) { return UnixSymlink(victim, name); }},
        {"hard link",
         [](const std::wstring &victim, const std::wstring &name) {
             return CreateHardLinkW(name.c_str(), victim.c_str(), nullptr) != FALSE;
         }},
        {"folder",
         [](const std::wstring &, const std::wstring &name) { return CreateDirectoryW(name.c_str(), nullptr) != FALSE; }},
    };
    int round = 0;
    for (const Plant &plant : plants) {
        // Three kinds of plant under two settings make six rounds, in the folders round1 to
        // round6. The two settings matter because they choose how an existing trace file is
        // treated at the start.
        for (long long new_file_always : {1LL, 0LL}) {
            SCOPED_TRACE(std::string(plant.what) + ", NewFileAlways " + std::to_string(new_file_always));
            // A folder of its own for each round: nothing planted is ever deleted by name.
            const std::wstring folder = L"\\round" + std::to_wstring(++round);
            ASSERT_TRUE(CreateDirectoryW((folder_ + folder).c_str(), nullptr));
            // Drops what the previous round configured, so that only the values written by the
            // next call apply.
            ASSERT_TRUE(rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kTracing, 0));
            SwitchOn(new_file_always, -1, 0, folder);
            // Written afresh so that damage done in one round is not reported again in the next.
            WriteVictim();
            // Keeps the last component of file_ with its backslash: if file_ ends in \a.log, round
            // 1 plants at folder_\round1\a.log. The plant has to be there before the library
            // loads, or the name would still be free when tracing starts.
            const std::wstring name = folder_ + folder + file_.substr(file_.find_last_of(L'\\'));
            ASSERT_TRUE(plant.plant(victim_, name));
            DebuggerOutput debugger;
            LoadExerciseUnload();
            // Both checks are needed: intact bytes alone would also pass if tracing had stayed off
            // unnoticed, and the single message shows that the library met the plant and refused
            // it once.
            EXPECT_EQ(VictimBytes(), kVictimBytes);
            EXPECT_EQ(RefusalsTold(debugger), 1) << "tracing refused without a word";
        }
    }
}

TEST_F(TraceFileAttack, TheFileGrantsNobodyButItsAccountSystemAndAdministrators)
{
    SwitchOn();
    LoadExerciseUnload();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // dacl points into the block returned as descriptor, so freeing descriptor at the end releases
    // both, and dacl must not be used after that.
    ASSERT_EQ(GetNamedSecurityInfoW(file_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // A null DACL is the opposite of an empty one: null lets everyone in, while empty grants
    // nothing to anyone.
    ASSERT_NE(dacl, nullptr) << "no DACL: everybody may open it";
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // The call stores a TOKEN_USER followed by the SID it points to, so the buffer has room for
    // both and is aligned for the pointer. The SID used below lies inside this buffer.
    alignas(8) BYTE user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    const PSID self = reinterpret_cast<TOKEN_USER *>(user)->User.Sid;
    bool self_granted = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        // A deny entry gives nobody access, so only plain allow entries are held against the list
        // of permitted accounts.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        // SidStart is merely the first DWORD of a SID that runs on past the structure, so its
        // address, not its value, is the SID.
        const PSID sid = const_cast<DWORD *>(&allowed->SidStart);
        const bool trusted = EqualSid(sid, self) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                             IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
        wchar_t *text = nullptr;
        ConvertSidToStringSidW(sid, &text);
        EXPECT_TRUE(trusted) << "access for " << Narrow(text ? text : L"?");
        LocalFree(text);
        self_granted = self_granted || EqualSid(sid, self);
    }
    // The loop alone would accept an empty DACL, or one that names only SYSTEM; this demands that
    // the account running the test can use its own file.
    EXPECT_TRUE(self_granted);
    LocalFree(descriptor);
}

TEST_F(TraceFileAttack, RegistryValuesCountOnlyByTheirType)
{
    struct Case {
        const char *what;
        void (*configure)(HKEY key, const std::wstring &folder);
        bool traced;
    };
    // The size includes the terminating null: the text 0 takes (1 + 1) * 2 = 4 bytes. With the
    // type as a parameter the same bytes can be stored as text or as binary.
    auto text = [](HKEY key, const wchar_t *name, const std::wstring &value, DWORD type) {
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE *>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    // A static can be used without being captured, and only lambdas without captures convert to
    // the function pointers in the table.
    static decltype(text) set_text = text;
    auto number = [](HKEY key, const wchar_t *name, DWORD value) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    };
    static decltype(number) set_number = number;
    // Each case spoils one value and leaves the other usable, so an empty folder can be put down
    // to that value alone. The last case expects a trace and so proves that this setup can produce
    // one.
    const Case cases[] = {
        {"DoTrace the text 0",
         [](HKEY key, const std::wstring &folder) {
             // Read as a number regardless of type, these four bytes would be 0x00000030, or 48,
             // which is not zero and would pass for switched on.
             set_text(key, L"DoTrace", L"0", REG_SZ);
             set_text(key, L"TracePath", folder, REG_SZ);
         },
         false},
        {"DoTrace 1 as four binary bytes",
         [](HKEY key, const std::wstring &folder) {
             const DWORD one = 1;
             // Size and bytes equal those of a REG_DWORD 1; nothing but the type tells them apart.
             RegSetValueExW(key, L"DoTrace", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&one), 4);
             set_text(key, L"TracePath", folder, REG_SZ);
         },
         false},
        {"DoTrace 1 as a QWORD",
         [](HKEY key, const std::wstring &folder) {
             const ULONGLONG one = 1;
             // The low four bytes come first and hold 1, so a reader that took just those would
             // see tracing switched on.
             RegSetValueExW(key, L"DoTrace", 0, REG_QWORD, reinterpret_cast<const BYTE *>(&one), 8);
             set_text(key, L"TracePath", folder, REG_SZ);
         },
         false},
        {"TracePath as binary bytes",
         [](HKEY key, const std::wstring &folder) {
             set_number(key, L"DoTrace", 1);
             set_text(key, L"TracePath", folder, REG_BINARY);
         },
         false},
        {"TracePath relative to the current folder",
         [](HKEY key, const std::wstring &) {
             set_number(key, L"DoTrace", 1);
             set_text(key, L"TracePath", L".", REG_SZ);
         },
         false},
        {"TracePath relative to the current drive",
         [](HKEY key, const std::wstring &folder) {
             set_number(key, L"DoTrace", 1);
             // Dropping the first two characters removes the drive: C:\T becomes \T, which still
             // leads to the same folder while the current directory is on that drive.
             set_text(key, L"TracePath", folder.substr(2), REG_SZ);
         },
         false},
        {"TracePath to be expanded",
         [](HKEY key, const std::wstring &) {
             set_number(key, L"DoTrace", 1);
             set_text(key, L"TracePath", L"%RVTEST_TRACE_FOLDER%", REG_EXPAND_SZ);
         },
         true},
    };
    wchar_t current[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));   // where a relative path would lead
    ASSERT_TRUE(SetEnvironmentVariableW(L"RVTEST_TRACE_FOLDER", folder_.c_str()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the whole key, so a good DoTrace or TracePath from one case cannot help the
        // next.
        ASSERT_TRUE(rvtest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kTracing, 0));
        HKEY key = CreateKey(kTracing);
        c.configure(key, folder_);
        RegCloseKey(key);
        LoadExerciseUnload();
        EXPECT_EQ(!FolderIsEmpty(), c.traced);
        // Empties the folder again for the next case's check; where nothing was traced there is no
        // file and the call simply fails.
        DeleteFileW(file_.c_str());
    }
    // Variable and current directory belong to the whole process and would reach later tests.
    // Windows also refuses to remove a directory that is some process's current one, so this comes
    // before TearDown.
    SetEnvironmentVariableW(L"RVTEST_TRACE_FOLDER", nullptr);
    SetCurrentDirectoryW(current);
}

TEST_F(TraceFileAttack, NumbersOfAnotherTypeAreAsIfMissing)
{
    // Verbosity "10" as text is no Verbosity: level-10 scopes stay out. NewFileAlways "0"
    // as text is no NewFileAlways: the second start recreates the file.
    SwitchOn();
    HKEY key = CreateKey(kTracing);
    const std::wstring ten = L"10", zero = L"0";
    // The sizes are in bytes with the terminating null: three characters make 6, two make 4.
    // Setting a value replaces its type as well as its data, so this comes after SwitchOn.
    RegSetValueExW(key, L"Verbosity", 0, REG_SZ, reinterpret_cast<const BYTE *>(ten.c_str()), 6);
    RegSetValueExW(key, L"NewFileAlways", 0, REG_SZ, reinterpret_cast<const BYTE *>(zero.c_str()), 4);
    RegCloseKey(key);
    LoadExerciseUnload();
    // The second run makes the difference visible: had it appended to the first run's file, the
    // list below would hold six names instead of three.
    LoadExerciseUnload();
    const TraceFile trace = Read();
    EXPECT_EQ(Opens(trace), (Lines{">:camera_init", ">:camera_device_count", ">:camera_cleanup"}));
}

// The trace file's name and the header's fixed and cut lines.
#include <gtest/gtest.h>

#include <string>

#include "trace/trace_file_name.h"
#include "trace/trace_header.h"

namespace {

std::wstring Name(const wchar_t *path, const wchar_t *exe, const wchar_t *library, DWORD session)
{
    // The returned string ends at the terminator, so its size is the length of the name and not of
    // the buffer.
    wchar_t out[rv::trace::kTraceNameUnits];
    rv::trace::BuildTraceFileName(path, exe, library, session, out);
    return out;
}

}  // namespace

TEST(TraceFileName, PiecesInOrder)
{
    struct Case {
        const wchar_t *path, *exe, *library;
        DWORD session;
        const wchar_t *expected;
    };
    // A trailing backslash on the folder is not doubled. The program loses only its last
    // extension, so my.tool.exe gives my.tool, while the library keeps its extension and letter
    // case. The largest session number shows that it is printed unsigned.
    const Case cases[] = {
        {L"C:\\Traces", L"C:\\Apps\\scan.exe", L"C:\\Apps\\rvuvc.dll", 1, L"C:\\Traces\\scan.rvuvc.dll.x64.1.trc3"},
        {L"C:\\Traces\\", L"C:\\Apps\\scan.exe", L"C:\\Apps\\rvuvc.dll", 1, L"C:\\Traces\\scan.rvuvc.dll.x64.1.trc3"},
        {L"D:\\t", L"C:\\a.b\\my.tool.exe", L"C:\\x\\RvUvc.DLL", 0, L"D:\\t\\my.tool.RvUvc.DLL.x64.0.trc3"},
        {L"D:\\t", L"C:\\bin\\noext", L"C:\\x\\lib", 4294967295u, L"D:\\t\\noext.lib.x64.4294967295.trc3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Name(c.path, c.exe, c.library, c.session), c.expected);
}

TEST(TraceFileName, LongPathsAreCutTo259Characters)
{
    // The folder has 253 characters and the rest of the name 26, together 279. The cut leaves 259,
    // so just "\scan." survives of the rest. With the terminator that fills MAX_PATH.
    const std::wstring path = L"C:\\" + std::wstring(250, L'p');
    const std::wstring name = Name(path.c_str(), L"C:\\scan.exe", L"C:\\rvuvc.dll", 1);
    EXPECT_EQ(name.size(), 259u);
    EXPECT_EQ(name, (path + L"\\scan.rvuvc.dll.x64.1.trc3").substr(0, 259));
    const std::wstring full = L"C:\\" + std::wstring(300, L'p');
    // A folder that already has 259 characters leaves no room, so the name is the folder alone.
    EXPECT_EQ(Name(full.substr(0, 259).c_str(), L"C:\\s.exe", L"C:\\r.dll", 1), full.substr(0, 259));
}

TEST(TraceHeader, OsLineByVersion)
{
    struct Case {
        DWORD platform, major, minor;
        BYTE product;
        const char *line;
    };
    // The product type is tried both ways for 6.1 and 6.0 and matters only for 6.0. Minor 7 under
    // major 5 shows the fallback to Windows2000, whereas an unlisted minor under major 6 is
    // reported as unknown with its numbers, as is a platform other than NT.
    const Case cases[] = {
        {VER_PLATFORM_WIN32_NT, 6, 1, VER_NT_SERVER, "OS: Windows7\r\n"},
        {VER_PLATFORM_WIN32_NT, 6, 1, VER_NT_WORKSTATION, "OS: Windows7\r\n"},
        {VER_PLATFORM_WIN32_NT, 6, 0, VER_NT_WORKSTATION, "OS: WindowsVista\r\n"},
        {VER_PLATFORM_WIN32_NT, 6, 0, VER_NT_SERVER, "OS: Server2008\r\n"},
        {VER_PLATFORM_WIN32_NT, 6, 2, VER_NT_WORKSTATION, "OS: UNKNOWN OS(Major:6 Minor:2)\r\n"},
        {VER_PLATFORM_WIN32_NT, 5, 2, VER_NT_SERVER, "OS: Server2003\r\n"},
        {VER_PLATFORM_WIN32_NT, 5, 1, VER_NT_WORKSTATION, "OS: WindowsXP\r\n"},
        {VER_PLATFORM_WIN32_NT, 5, 0, VER_NT_WORKSTATION, "OS: Windows2000\r\n"},
        {VER_PLATFORM_WIN32_NT, 5, 7, VER_NT_WORKSTATION, "OS: Windows2000\r\n"},
        {VER_PLATFORM_WIN32_NT, 10, 0, VER_NT_WORKSTATION, "OS: UNKNOWN OS(Major:10 Minor:0)\r\n"},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0, "OS: UNKNOWN OS(Major:4 Minor:10)\r\n"},
        {0, 0, 0, 0, "OS: UNKNOWN OS(Major:0 Minor:0)\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rv::trace::OsLine(c.platform, c.major, c.minor, c.product), c.line);
}

TEST(TraceHeader, OutsideLinesAreCutTo258CharactersAndCrLf)
{
    rv::trace::CHeaderLines header;
    // The limit counts the text without its line end: 258 characters and CR LF pass unchanged, 260
    // in all.
    const std::string fits = std::string(258, 'x') + "\r\n";
    const std::string longer = "Product: " + std::string(291, 'y') + "\r\n";   // 300 characters
    header.AddCut(fits.c_str());
    header.AddCut(longer.c_str());
    header.AddCut("short\r\n");
    ASSERT_EQ(header.Lines().size(), 3u);
    EXPECT_EQ(header.Lines()[0], fits);
    // The line end is put back after the cut: of 300 characters 42 are dropped, and the line still
    // closes with CR LF.
    EXPECT_EQ(header.Lines()[1], longer.substr(0, 258) + "\r\n");
    EXPECT_EQ(header.Lines()[2], "short\r\n");
}

TEST(TraceHeader, FileWithoutVersionResourceGivesNoVersionLine)
{
    // This test executable carries no version resource.
    rv::trace::CHeaderLines header;
    EXPECT_FALSE(rv::trace::WriteFileVersionLine(header, nullptr));
    // The failed call must also leave the header untouched, with no empty or partial line.
    EXPECT_TRUE(header.Lines().empty());
}

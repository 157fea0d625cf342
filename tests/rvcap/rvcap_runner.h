#pragma once
// rvcap.exe run as a user runs it: from the build's sim/ folder (so it loads the
// simulator's rvuvc.dll beside it), on a machine given by a reader description, with its
// output captured.
#include <windows.h>

#include <string>
#include <vector>

namespace rvtest {

struct RvcapRun {
    int exit_code = -1000;    // -1000: did not start or did not end in time
    std::string out;          // stdout, lines ended by LF
    std::string err;          // stderr, likewise
    DWORD elapsed_ms = 0;
    std::string account;      // how its start, the wait and its end went
};

// A folder of its own for one test, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::wstring &Path() const { return path_; }
    std::wstring File(const std::wstring &name) const { return path_ + L"\\" + name; }
    std::string FileUtf8(const std::wstring &name) const;

private:
    std::wstring path_;
};

// Writes DESCRIPTION into a file of SCRATCH and points RVSIM_READERS of this process
// (and so of the processes it starts) at it until destruction.
class ReaderDescription {
public:
    ReaderDescription(const ScratchDir &scratch, const std::string &description);
    // A description file that is there already (one rvcap record wrote).
    explicit ReaderDescription(const std::wstring &file);
    ~ReaderDescription();
    ReaderDescription(const ReaderDescription &) = delete;
    ReaderDescription &operator=(const ReaderDescription &) = delete;
};

// Runs <build>\sim\rvcap.exe ARGS in <build>\sim and waits up to TIMEOUT_MS.
RvcapRun RunRvcap(const std::vector<std::string> &args, DWORD timeout_ms = 120000);

// Serial numbers of this test process's own ("{PPPPPPPPX}", X the reader's letter). An open
// reader is marked in use across the machine under its key text, which holds the serial
// number: tests running side by side must not share a reader.
std::string TestSerial(char reader);

// A run's exit code, how it went, and its output, for a failed expectation.
std::string DescribeRun(const RvcapRun &run);

std::string ReadWholeFile(const std::wstring &path);
bool WriteWholeFile(const std::wstring &path, const std::string &bytes);
std::wstring WidenUtf8(const std::string &text);
std::string NarrowUtf8(const std::wstring &text);

}  // namespace rvtest

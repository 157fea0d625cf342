/*
 * Wraps one fuzz case in tracing. Construction saves the tracing key and then switches tracing on
 * into a folder named after this process; CheckFiles drops the saved copies, reads back each trace
 * whose name starts with "fuzz." and empties the folder. The child has to run and end between the
 * two, because the files are judged as they stand at that moment.
 */
#include "traced_case.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <sstream>

#include "trace_reader.h"

namespace fuzz {
namespace {

const wchar_t kTracing[] = L"SOFTWARE\\Ravenel\\Tracing";

// Cuts each wide character to one char, so only ASCII names come through intact; the result goes
// into messages, never into paths.
std::string Narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

}  // namespace

TracedCase::TracedCase()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"rvfuzz-trace-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    // Both registry views are saved before SwitchTracingOn; a later snapshot would hold the
    // switched-on values and put those back.
    native_ = std::make_unique<rvtest::RegistrySnapshot>(HKEY_LOCAL_MACHINE, kTracing, 0);
    wow_ = std::make_unique<rvtest::RegistrySnapshot>(HKEY_LOCAL_MACHINE, kTracing, KEY_WOW64_32KEY);
    rvtest::SwitchTracingOn(folder_);
}

// RemoveDirectoryW takes only an empty folder, so CheckFiles runs again to clear it. After an
// earlier check it finds no traces, and that complaint is dropped here.
TracedCase::~TracedCase()
{
    wow_.reset();
    native_.reset();
    CheckFiles();
    RemoveDirectoryW(folder_.c_str());
}

std::vector<std::string> TracedCase::CheckFiles()
{
    // Put back first: nothing started from now on traces into the folder.
    wow_.reset();
    native_.reset();
    std::vector<std::string> problems;
    int traces = 0;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            const std::wstring path = folder_ + L"\\" + found.cFileName;
            // Other programs of the prefix that load the library meanwhile trace here too;
            // only the fuzzer's own child is this case's.
            if (std::wcsncmp(found.cFileName, L"fuzz.", 5) == 0) {
                ++traces;
                std::ifstream in(path.c_str(), std::ios::binary);
                std::stringstream bytes;
                bytes << in.rdbuf();
                const std::string text = bytes.str();
                rvtrace::MemorySource source(text);
                rvtrace::TraceReader reader(source);
                std::vector<std::string> header;
                rvtrace::ReadStatus status = reader.ReadHeader(header);
                rvtrace::Record record;
                unsigned long records = 0;
                // A header that fails skips the loop. Only kEnd counts as a complete trace; any
                // other status is reported with the number of records read before it.
                while (status == rvtrace::ReadStatus::kOk && (status = reader.Next(record)) == rvtrace::ReadStatus::kOk)
                    ++records;
                if (status != rvtrace::ReadStatus::kEnd) {
                    char head[64] = {};
                    // Each byte prints as three characters and a terminator that the next byte
                    // overwrites; 16 bytes need 49 of the 64.
                    for (std::size_t i = 0; i < 16 && i < text.size(); ++i)
                        std::snprintf(head + 3 * i, 4, "%02x ", static_cast<unsigned char>(text[i]));
                    problems.push_back("trace: " + Narrow(found.cFileName) + " of " + std::to_string(text.size()) +
                                       " bytes stops being readable after " + std::to_string(records) +
                                       " records: " + reader.Problem() + " (it begins " + head + ")");
                }
            }
            // Other programs' traces go too, or the folder could not be removed. The stream on
            // this file closed with the block above.
            DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    if (traces != 1)
        problems.push_back("trace: the case left " + std::to_string(traces) + " trace files, not one");
    return problems;
}

}  // namespace fuzz

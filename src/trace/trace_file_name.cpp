/*
 * Builds the trace file's path in the caller's fixed buffer. An appender keeps the text terminated
 * after each piece and drops what no longer fits, while two helpers return pointers into the
 * module paths, so nothing is allocated. The pieces must be appended in the order of the finished
 * name.
 */
#include "trace/trace_file_name.h"

#include <cwchar>

namespace rv::trace {
namespace {

class CNameBuilder {
public:
    explicit CNameBuilder(wchar_t (&out)[kTraceNameUnits]) : out_(out) { out_[0] = L'\0'; }

    void Append(const wchar_t *begin, const wchar_t *end)
    {
        // One unit stays free for the terminator: at length_ 259 of 260 nothing more is copied.
        for (; begin < end && length_ + 1 < kTraceNameUnits; ++begin)
            out_[length_++] = *begin;
        out_[length_] = L'\0';
    }
    void Append(const wchar_t *text) { Append(text, text + std::wcslen(text)); }
    bool EndsWithBackslash() const { return length_ > 0 && out_[length_ - 1] == L'\\'; }

private:
    wchar_t (&out_)[kTraceNameUnits];
    std::size_t length_ = 0;
};

const wchar_t *FileNameOf(const wchar_t *path)
{
    const wchar_t *name = path;
    for (const wchar_t *p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    return name;
}

// The extension's dot, or the end of the name when there is none.
const wchar_t *ExtensionOf(const wchar_t *name)
{
    // The last dot counts, so "a.b.exe" yields the base name "a.b".
    const wchar_t *dot = std::wcsrchr(name, L'.');
    return dot ? dot : name + std::wcslen(name);
}

}  // namespace

void BuildTraceFileName(const wchar_t *trace_path, const wchar_t *exe_path, const wchar_t *library_path,
                        DWORD session, wchar_t (&out)[kTraceNameUnits])
{
    CNameBuilder name(out);
    name.Append(trace_path);
    if (!name.EndsWithBackslash())
        name.Append(L"\\");
    const wchar_t *exe = FileNameOf(exe_path);
    name.Append(exe, ExtensionOf(exe));
    name.Append(L".");
    name.Append(FileNameOf(library_path));
    name.Append(L".x64.");
    // The largest DWORD, 4294967295, takes ten digits and a terminator.
    wchar_t number[16];
    std::swprintf(number, 16, L"%lu", static_cast<unsigned long>(session));
    name.Append(number);
    name.Append(L".trc3");
}

}  // namespace rv::trace

#pragma once
// Switches tracing on for the benchmark process through the registry of its own Wine
// prefix, exactly as a field engineer would, and puts back what was there before.
#include <windows.h>

#include <string>
#include <vector>

namespace bench {

class TraceConfigOverride {
public:
    // Writes DoTrace 1, NewFileAlways 1, Verbosity `verbosity` and TracePath `folder`.
    TraceConfigOverride(const std::wstring &folder, DWORD verbosity);
    // Restores the values (or removes the keys) it changed.
    ~TraceConfigOverride();
    TraceConfigOverride(const TraceConfigOverride &) = delete;
    TraceConfigOverride &operator=(const TraceConfigOverride &) = delete;

    bool Ok() const { return ok_; }
    const std::string &Error() const { return error_; }

private:
    struct SavedValue {
        std::wstring name;
        bool existed = false;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    void Restore();

    bool ok_ = false;
    bool created_vendor_key_ = false;
    bool created_tracing_key_ = false;
    HKEY key_ = nullptr;
    std::vector<SavedValue> saved_;
    std::string error_;
};

}  // namespace bench

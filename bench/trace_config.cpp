// The benchmark's trace configuration in the registry.
#include "trace_config.h"

#include "harness.h"

namespace bench {

namespace {

// Sets the tracing values under HKLM for a benchmark run and later puts the registry back. The
// constructor opens or creates both keys, then saves and overwrites the values one by one. A
// failure ends it early with Ok() false, and the destructor still undoes the part that was done,
// through Restore.
constexpr wchar_t kVendorKey[] = L"SOFTWARE\\Ravenel";
constexpr wchar_t kTracingKey[] = L"SOFTWARE\\Ravenel\\Tracing";

bool CreateKey(const wchar_t *path, HKEY &key, bool &created)
{
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return false;
    // RegCreateKeyExW also succeeds on a key that exists; only the disposition tells whether
    // Restore has to delete it.
    created = disposition == REG_CREATED_NEW_KEY;
    return true;
}

}  // namespace

TraceConfigOverride::TraceConfigOverride(const std::wstring &folder, DWORD verbosity)
{
    HKEY vendor = nullptr;
    if (!CreateKey(kVendorKey, vendor, created_vendor_key_)) {
        error_ = "cannot create HKLM\\SOFTWARE\\Ravenel";
        return;
    }
    RegCloseKey(vendor);
    if (!CreateKey(kTracingKey, key_, created_tracing_key_)) {
        error_ = "cannot create HKLM\\SOFTWARE\\Ravenel\\Tracing";
        return;
    }

    const DWORD one = 1;
    // The size is in bytes and, for TracePath, counts the terminating null: a folder of 4
    // characters gives (4 + 1) * 2 = 10.
    struct NewValue {
        const wchar_t *name;
        DWORD type;
        const void *data;
        DWORD size;
    } values[] = {
        {L"DoTrace", REG_DWORD, &one, sizeof one},
        {L"NewFileAlways", REG_DWORD, &one, sizeof one},
        {L"Verbosity", REG_DWORD, &verbosity, sizeof verbosity},
        {L"TracePath", REG_SZ, folder.c_str(), static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))},
    };
    for (const NewValue &value : values) {
        SavedValue saved;
        saved.name = value.name;
        DWORD size = 0;
        // With a null buffer the query answers just the type and size, which sizes the buffer for
        // the second query.
        if (RegQueryValueExW(key_, value.name, nullptr, &saved.type, nullptr, &size) == ERROR_SUCCESS) {
            saved.data.resize(size);
            saved.existed = RegQueryValueExW(key_, value.name, nullptr, &saved.type, saved.data.data(), &size) ==
                            ERROR_SUCCESS;
            saved.data.resize(size);
        }
        // Recorded before the write, so Restore covers this value even if the write fails and the
        // constructor returns.
        saved_.push_back(std::move(saved));
        if (RegSetValueExW(key_, value.name, 0, value.type, static_cast<const BYTE *>(value.data), value.size) !=
            ERROR_SUCCESS) {
            error_ = "cannot write the tracing values";
            return;
        }
    }
    ok_ = true;
}

TraceConfigOverride::~TraceConfigOverride() { Restore(); }

void TraceConfigOverride::Restore()
{
    if (key_) {
        for (const SavedValue &saved : saved_) {
            if (saved.existed)
                RegSetValueExW(key_, saved.name.c_str(), 0, saved.type, saved.data.data(),
                               static_cast<DWORD>(saved.data.size()));
            else
                RegDeleteValueW(key_, saved.name.c_str());
        }
        RegCloseKey(key_);
        key_ = nullptr;
    }
    // The tracing key goes first: RegDeleteKeyW refuses a key that still has subkeys.
    if (created_tracing_key_)
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTracingKey);
    if (created_vendor_key_)
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kVendorKey);
    created_tracing_key_ = created_vendor_key_ = false;
}

}  // namespace bench

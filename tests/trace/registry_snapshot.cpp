/*
 * Copies a registry key with its values and subkeys into memory and writes the copy back later, so
 * that a test can change the key in between. The constructor fills a tree of nodes; the destructor
 * first deletes what is there and then rebuilds the key from the tree, if it had existed. Root,
 * path and view stay the same throughout. The function that switches tracing on keeps no copy, so
 * a snapshot must be taken before it is called.
 */
#include "registry_snapshot.h"

namespace rvtest {

bool DeleteRegistryTree(HKEY root, const std::wstring &path, REGSAM view)
{
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key);
    if (status == ERROR_FILE_NOT_FOUND)
        return true;
    if (status != ERROR_SUCCESS)
        return false;
    // Empties the key but leaves the key itself. The result needs no check: RegDeleteKeyExW
    // refuses a key that still has subkeys, and the function then returns false.
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    status = RegDeleteKeyExW(root, path.c_str(), view, 0);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

RegistrySnapshot::RegistrySnapshot(HKEY root, std::wstring path, REGSAM view)
    : root_(root), path_(std::move(path)), view_(view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, path_.c_str(), 0, KEY_READ | view_, &key) != ERROR_SUCCESS)
        return;
    existed_ = true;
    Save(key, saved_, view_);
    RegCloseKey(key);
}

// Deleting first removes values and subkeys added since the snapshot, which writing the old ones
// back would leave in place.
RegistrySnapshot::~RegistrySnapshot()
{
    DeleteRegistryTree(root_, path_, view_);
    if (!existed_)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    Node top = saved_;
    top.name.clear();
    Restore(key, top, view_);
    RegCloseKey(key);
}

void RegistrySnapshot::Save(HKEY key, Node &node, REGSAM view)
{
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD name_size = 16384, type = 0, data_size = 0;
        if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, nullptr, &data_size) != ERROR_SUCCESS)
            break;
        Value value{name, type, std::vector<BYTE>(data_size)};
        // The first call replaced the buffer size with the length of the name, so it is set again
        // before the call that fetches the data.
        name_size = 16384;
        RegEnumValueW(key, i, name, &name_size, nullptr, &type, value.data.data(), &data_size);
        value.data.resize(data_size);
        node.values.push_back(std::move(value));
    }
    for (DWORD i = 0;; ++i) {
        // A key name has at most 255 characters, plus the terminator.
        wchar_t name[256];
        DWORD name_size = 256;
        if (RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        Node child;
        child.name = name;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ | view, &sub) == ERROR_SUCCESS) {
            Save(sub, child, view);
            RegCloseKey(sub);
        }
        node.children.push_back(std::move(child));
    }
}

void RegistrySnapshot::Restore(HKEY key, const Node &node, REGSAM view)
{
    // Type and bytes go back as they were read, so no kind of value needs its own treatment.
    for (const Value &value : node.values)
        RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    for (const Node &child : node.children) {
        HKEY sub = nullptr;
        if (RegCreateKeyExW(key, child.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &sub, nullptr) ==
            ERROR_SUCCESS) {
            Restore(sub, child, view);
            RegCloseKey(sub);
        }
    }
}

bool SwitchTracingOn(const std::wstring &folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ravenel\\Tracing", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD one = 1, verbosity = 20;
    // After the first failure the remaining values are not written; those already set stay.
    bool set = RegSetValueExW(key, L"DoTrace", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one) == ERROR_SUCCESS;
    set = set && RegSetValueExW(key, L"NewFileAlways", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one) ==
                     ERROR_SUCCESS;
    set = set && RegSetValueExW(key, L"Verbosity", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&verbosity),
                                sizeof verbosity) == ERROR_SUCCESS;
    // The size counts bytes and includes the terminator: a folder of 10 characters gives 22.
    set = set && RegSetValueExW(key, L"TracePath", 0, REG_SZ, reinterpret_cast<const BYTE *>(folder.c_str()),
                                static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

}  // namespace rvtest

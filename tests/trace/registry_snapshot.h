#pragma once
// Saves one registry key of one view, values and subkeys, and puts it back as it was
// (or removes it, if it did not exist) when destroyed.
#include <windows.h>

#include <string>
#include <vector>

namespace rvtest {

class RegistrySnapshot {
public:
    // view: 0 for the native view, or KEY_WOW64_32KEY.
    RegistrySnapshot(HKEY root, std::wstring path, REGSAM view);
    ~RegistrySnapshot();
    RegistrySnapshot(const RegistrySnapshot &) = delete;
    RegistrySnapshot &operator=(const RegistrySnapshot &) = delete;

private:
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    struct Node {
        std::wstring name;
        std::vector<Value> values;
        std::vector<Node> children;
    };
    static void Save(HKEY key, Node &node, REGSAM view);
    static void Restore(HKEY parent, const Node &node, REGSAM view);

    HKEY root_;
    std::wstring path_;
    REGSAM view_;
    bool existed_ = false;
    Node saved_;
};

// Switches tracing on in the native view for processes that load the library from now
// on: a new file each time, every level recorded, into `folder`. True when it is set.
bool SwitchTracingOn(const std::wstring &folder);

// Removes a key and everything below it in one view; true if it is gone.
bool DeleteRegistryTree(HKEY root, const std::wstring &path, REGSAM view);

}  // namespace rvtest

#pragma once
// A JSON reader for tests, written apart from rvcap's writer so that a fault in one is not
// hidden by the same fault in the other: the whole of RFC 8259's grammar, values kept as
// a tree.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rvtest {

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    bool Has(const std::string &key) const { return kind == Kind::kObject && members.count(key) != 0; }
    const JsonValue &operator[](const std::string &key) const { return members.at(key); }
};

// False with the offset and what was wrong in `error` when TEXT is not one JSON value.
bool ParseJson(const std::string &text, JsonValue &value, std::string &error);

}  // namespace rvtest

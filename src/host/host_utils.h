// Runtime-folder names and the small text helpers used to parse them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The version part of a runtime folder name ("netcore<major>.<minor>").
struct NetcoreVersion {
    int32_t major = 0;
    int32_t minor = 0;
    bool operator<(const NetcoreVersion& other) const {
        return major != other.major ? major < other.major : minor < other.minor;
    }
    bool operator==(const NetcoreVersion& other) const {
        return major == other.major && minor == other.minor;
    }
};

// A candidate runtime folder: its version and its name as listed in the parent.
struct NetcoreFolder {
    NetcoreVersion version;
    std::string name;
};

// At most `n` characters of `s` from `pos` (std::string::npos: to the end),
// stopping early at an embedded NUL.
std::string hostu_substr(const std::string& s, size_t pos, size_t n);

// Non-empty and made only of ASCII digits.
bool hostu_isdigitstr(const std::string& s);

// Splits `s` at its single '.': false when there is no '.' or more than one.
bool split(const std::string& s, std::string out[2]);

// Parses a runtime folder name: "netcore", digits, '.', digits, nothing else;
// both numbers must fit a signed 32-bit integer (leading zeros allowed).
bool try_parse(const std::string& name, NetcoreVersion& out);

// Digits only, then their decimal value; false when not digits or too large.
bool try_parse_int(const std::string& s, int& out);

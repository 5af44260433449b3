/*
 * Parses runtime folder names of the form netcore<major>.<minor> into a NetcoreVersion. try_parse
 * checks the prefix, cuts it off with hostu_substr, splits the rest at its single dot, checks each
 * half for digits and converts each half with digits_to_int32. It writes `out` only when every
 * step passes.
 */
#include "host/host_utils.h"

#include <cstring>
#include <limits>

namespace {

constexpr const char kNetcorePrefix[] = "netcore";

// The decimal value of a digit run, false when it does not fit an int32.
bool digits_to_int32(const std::string& digits, int32_t& out) {
    // The value is accumulated in 64 bits and the loop stops once it passes INT32_MAX, so no
    // multiply can overflow: "2147483648" fails at its last digit, while "2147483647" passes.
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max()) return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

std::string hostu_substr(const std::string& s, size_t pos, size_t n) {
    if (pos >= s.size()) return std::string();
    size_t available = s.size() - pos;
    size_t count = n < available ? n : available;
    const char* start = s.data() + pos;
    const void* nul = std::memchr(start, '\0', count);
    // An embedded NUL ends the copy, so "ab\0cd" taken from position 0 gives "ab".
    if (nul) count = static_cast<size_t>(static_cast<const char*>(nul) - start);
    return std::string(start, count);
}

bool hostu_isdigitstr(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool split(const std::string& s, std::string out[2]) {
    size_t dot = s.find('.');
    // There must be exactly one dot: "6.0" splits into "6" and "0", while "6" and "6.0.1" both
    // fail.
    if (dot == std::string::npos || s.find('.', dot + 1) != std::string::npos) return false;
    out[0] = s.substr(0, dot);
    out[1] = s.substr(dot + 1);
    return true;
}

bool try_parse(const std::string& name, NetcoreVersion& out) {
    const size_t prefix = sizeof(kNetcorePrefix) - 1;
    // A name shorter than the prefix simply mismatches here, so "net" fails.
    if (name.empty() || name.compare(0, prefix, kNetcorePrefix) != 0) return false;
    std::string parts[2];
    if (!split(hostu_substr(name, prefix, std::string::npos), parts)) return false;
    if (!hostu_isdigitstr(parts[0]) || !hostu_isdigitstr(parts[1])) return false;
    // The result is built in a local so `out` stays untouched on failure; leading zeros are
    // allowed, so "netcore08.01" gives 8.1.
    NetcoreVersion version;
    if (!digits_to_int32(parts[0], version.major) || !digits_to_int32(parts[1], version.minor)) {
        return false;
    }
    out = version;
    return true;
}

bool try_parse_int(const std::string& s, int& out) {
    // Only digits are accepted, so a sign or a space fails.
    if (!hostu_isdigitstr(s)) return false;
    int32_t value = 0;
    if (!digits_to_int32(s, value)) return false;
    out = value;
    return true;
}

#pragma once
// Keypoint files written byte by byte by the tests: every integer and real of the file is four bytes,
// little-endian.
#include <cstdint>
#include <string>

inline void Ajoute32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(v >> (8 * i));
}

// The four bytes of a whole number.
inline std::string Int32(int32_t v) {
    std::string s;
    Ajoute32(s, static_cast<uint32_t>(v));
    return s;
}

#pragma once
// The integer notations shared by the project's files and the labelled edits: after an optional sign,
// "$", "x", "X", "0x" or "0X" announce hexadecimal, "%" binary, "&" octal; anything else is decimal.
// Each reader keeps its own range rules.
#include <cstddef>
#include <string>

// The base announced at position i; i moves past the prefix.
inline unsigned BaseEntier(const std::string& texte, size_t& i) {
    const size_t n = texte.size();
    if (i < n && (texte[i] == '$' || texte[i] == 'x' || texte[i] == 'X')) {
        ++i;
        return 16;
    }
    if (i + 1 < n && texte[i] == '0' && (texte[i + 1] == 'x' || texte[i + 1] == 'X')) {
        i += 2;
        return 16;
    }
    if (i < n && texte[i] == '%') {
        ++i;
        return 2;
    }
    if (i < n && texte[i] == '&') {
        ++i;
        return 8;
    }
    return 10;
}

// Value of a digit in that base, -1 when it is none.
inline int ChiffreEntier(char c, unsigned base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

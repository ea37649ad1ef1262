#pragma once
// Awkward names for the write-then-read tests, from a fixed seed: blanks, tabs and control bytes, double
// quotes anywhere (first, last, doubled, alone), commas, ":", ">", "*", dots, folder separators, UTF-8
// and other bytes above 127. Never a line end, which no field of a line can hold.
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

class TNomsDifficiles {
public:
    explicit TNomsDifficiles(uint32_t graine) : Gen(graine) {}

    // 0 .. n - 1; mt19937's sequence is the same everywhere, unlike the distributions'.
    uint32_t Tire(uint32_t n) { return static_cast<uint32_t>(Gen() % n); }

    std::string Nom() {
        static const char* const Entiers[] = {"*", ":", ">",     "\"",  "\"\"", "",
                                              " ", ",", "\"a\"", "a\"", "*a"};
        static const char* const Morceaux[] = {"a",    "B",    "7",  "_",    "é",  "日本", " ", "  ", "\t",
                                               "\x01", "\x7f", "\"", "\"\"", ":",  ">",    "*", ",",  ".",
                                               ".jpg", "/",    "\\", "\xff", "''", "#",    ";"};
        if (Tire(5) == 0)
            return Entiers[Tire(std::size(Entiers))];
        std::string nom;
        for (uint32_t n = Tire(7); n > 0; --n)
            nom += Morceaux[Tire(std::size(Morceaux))];
        return nom;
    }

private:
    std::mt19937 Gen;
};

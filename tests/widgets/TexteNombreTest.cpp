/*
 * Tests the text conversions of numbers. Writing takes a width F1, right-aligning with blanks, and
 * for reals an F2 that selects the layout: F2 of zero or more gives that many fixed decimals, and
 * a negative F2 gives general notation with -F2 significant digits. Reading parses the text of a
 * line edit into an integer or a real. Most tests are tables of inputs and expected texts or
 * values, checked in a loop that prints the failing input. One test compares the output with the C
 * library's printf on edge values and random values, and another runs the conversions under a
 * French locale and then restores the previous one.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "TexteNombre.h"

namespace {

// Padding expected in front of right-aligned texts: Blancs(4) + "3.14" is the text 3.14 in a width
// of 8.
std::string Blancs(size_t n) {
    return std::string(n, ' ');
}

} // namespace

// The table shows F1 as a minimum width, filled with blanks on the left. A negative width acts by
// its magnitude, so -5 gives "   42", and a width narrower than the number never cuts it, so 12345
// in a width of 2 stays whole.
TEST(TexteNombre, TexteEntier) {
    struct Cas {
        int32_t valeur, f1;
        std::string attendu;
    };
    const Cas cas[] = {
        {42, 0, "42"},
        {-7, 0, "-7"},
        {42, 5, "   42"},
        {12345, 2, "12345"},
        {42, -5, "   42"},
        {-7, 3, " -7"},
        {0, 0, "0"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MAX, 11, " 2147483647"},
    };
    // Each failure reports the value and the width, because several cases share a value.
    for (const auto& c : cas)
        EXPECT_EQ(TexteEntier(c.valeur, c.f1), c.attendu) << c.valeur << " F1=" << c.f1;
    // An absurd width pads no further than a line edit holds, and the magnitude of INT32_MIN does not
    // overflow.
    EXPECT_EQ(TexteEntier(1, INT32_MIN).size(), 32767u);
    EXPECT_EQ(TexteEntier(1, INT32_MAX).size(), 32767u);
}

TEST(TexteNombre, TexteReel) {
    struct Cas {
        long double valeur;
        int32_t f1, f2;
        std::string attendu;
    };
    const Cas cas[] = {
        // fixed
        {2.7L, 0, 0, "3"},
        {0, 0, 0, "0"},
        {3.14159L, 0, 2, "3.14"},
        {-0.5L, 0, 2, "-0.50"},
        {-0.0L, 0, 2, "0.00"},
        {0.996L, 0, 2, "1.00"}, // a carry into a new leading digit keeps every decimal
        {9.996L, 0, 2, "10.00"},
        {0.96L, 0, 1, "1.0"},
        {1e20L, 0, 0, "100000000000000000000"},
        {0.5L, 0, 25, "0.500000000000000000"}, // at most 18 decimals
        {0.1L, 0, 18, "0.100000000000000000"},
        {1e-19L, 0, 18, "0.000000000000000000"},
        {-1e-19L, 0, 18, "-0.000000000000000000"},
        {123456789.125L, 0, 3, "123456789.125"},
        // general
        {1234.5L, 0, -3, "1.23E3"},
        {12, 0, -3, "12"},
        {0.5L, 0, -3, "0.5"},
        {0.00001L, 0, -3, "0.00001"},
        {0.0000001L, 0, -3, "1E-7"},
        {0.0000123L, 0, -3, "0.0000123"}, // e = -5: still plain
        {0.00000123L, 0, -3, "1.23E-6"},  // e = -6
        {-0.00000123L, 0, -3, "-1.23E-6"},
        {123, 0, -3, "123"},     // e = p - 1
        {1234, 0, -3, "1.23E3"}, // e = p
        {120, 0, -3, "120"},     // zeros of the integer part stay
        {1200, 0, -3, "1.2E3"},
        {999.6L, 0, -3, "1E3"}, // the exponent after rounding decides
        {99.96L, 0, -3, "100"},
        {0.96L, 0, -1, "1"},
        {9.6L, 0, -1, "1E1"},
        {1e16L, 0, -17, "10000000000000000"},
        {1e17L, 0, -17, "1E17"},
        {1e-300L, 0, -3, "1E-300"},
        {1e300L, 0, -3, "1E300"},
        {0.1L, 0, -20, "0.1"}, // at most 17 significant digits: 0.1L shows no tail
        {1.0L / 3, 0, -20, "0.33333333333333333"},
        {2.0L / 3, 0, INT32_MIN, "0.66666666666666667"},
        {0, 0, -3, "0"},
        {-0.0L, 0, -3, "0"},
        // width
        {3.14159L, 8, 2, Blancs(4) + "3.14"},
        {3.14159L, 2, 2, "3.14"},
        {3.14159L, -8, 2, "3.14"},
        {1234.5L, 10, -3, Blancs(4) + "1.23E3"},
    };
    // The value is printed as a double only for the message, so its last digits may differ from
    // the long double under test.
    for (const auto& c : cas)
        EXPECT_EQ(TexteReel(c.valeur, c.f1, c.f2), c.attendu)
            << static_cast<double>(c.valeur) << " F1=" << c.f1 << " F2=" << c.f2;
    // The width is capped at the same 32767 characters as for integers.
    EXPECT_EQ(TexteReel(1, INT32_MAX, 2).size(), 32767u);
    // Any value can be written.
    const long double infini = std::numeric_limits<long double>::infinity();
    // Infinities and NaN come out as lowercase words and still take the width, so -inf in a width
    // of 5 becomes " -inf".
    EXPECT_EQ(TexteReel(infini, 0, 2), "inf");
    EXPECT_EQ(TexteReel(-infini, 5, -3), " -inf");
    EXPECT_EQ(TexteReel(std::numeric_limits<long double>::quiet_NaN(), 0, 0), "nan");
}

// The digits are exact: the fixed text equals the C library's, and the general text reads back as the
// C library's rounding to the same number of significant digits.
TEST(TexteNombre, TexteReelExactSurDesValeursAuHasard) {
    // The buffer holds the longest expected text: the integer digits of the largest 80-bit long
    // double (about 4933), plus a sign, the point and 18 decimals.
    char attendu[6000];
    // The whole integer part of huge values, and the smallest ones.
    for (const long double v : {1e4000L, -std::numeric_limits<long double>::max(),
                                std::numeric_limits<long double>::denorm_min(), 0.5L, 1.5L, 2.5L}) {
        // These cover no decimals, one decimal and the 18-decimal cap.
        for (const int d : {0, 1, 18}) {
            std::snprintf(attendu, sizeof attendu, "%.*Lf", d, v);
            EXPECT_EQ(TexteReel(v, 0, d), attendu) << "d=" << d;
        }
    }

    // The fixed seed makes the 100000 random cases the same on every run, so a failure can be
    // reproduced.
    std::mt19937_64 alea(20240501);
    for (int k = 0; k < 100000; ++k) {
        // With the top bit set, the mantissa uses all 64 bits. The exponent runs from -183 to 56,
        // so |v| lies between 2^-120 and 2^120.
        const uint64_t m = alea() | (uint64_t{1} << 63);
        long double v = std::ldexp(static_cast<long double>(m), static_cast<int>(alea() % 240) - 183);
        if (alea() & 1)
            v = -v;
        // d runs from 0 to 18, the whole range of fixed decimals.
        const int d = static_cast<int>(alea() % 19);
        std::snprintf(attendu, sizeof attendu, "%.*Lf", d, v);
        // ASSERT stops at the first mismatch, so a broken formatter reports one case, not
        // thousands.
        ASSERT_EQ(TexteReel(v, 0, d), attendu) << "d=" << d;

        // %.*Le with p - 1 decimals gives p significant digits. The test compares the values read
        // back, not the texts, because the general layout may be plain, drop zeros or write E
        // differently.
        const int p = 1 + static_cast<int>(alea() % 17);
        std::snprintf(attendu, sizeof attendu, "%.*Le", p - 1, v);
        const std::string texte = TexteReel(v, 0, -p);
        ASSERT_EQ(std::strtold(texte.c_str(), nullptr), std::strtold(attendu, nullptr))
            << texte << " p=" << p << " " << attendu;
    }
}

// LitEntierEdit tells whether the text is a number, and ValeurEntierEdit gives its value or 0. The
// cases show leading blanks and tabs allowed but trailing ones refused. A sign may only come
// before a base prefix. A value beyond 32 bits keeps its low 32 bits: 2147483648 = 2^31 gives
// INT32_MIN and 4294967297 = 2^32 + 1 gives 1. Beyond 64 bits the text is refused: decimal stops
// at the signed limit, and the other bases stop at 2^64 - 1.
TEST(TexteNombre, LectureEntier) {
    struct Cas {
        std::string texte;
        int32_t attendu;
        bool nombre;
    };
    const Cas cas[] = {
        {" 12", 12, true},
        {"\t 12", 12, true},
        {"12 ", 0, false},
        {"+7", 7, true},
        {"-3", -3, true},
        {"012", 12, true}, // decimal, not octal
        {"$10", 16, true},
        {"2.5", 0, false},
        {"1e3", 0, false},
        {"abc", 0, false},
        {"", 0, false},
        {"   ", 0, false},
        {"-", 0, false},
        {"+", 0, false},
        {"- 5", 0, false},
        {"0x1F", 31, true},
        {"0X1f", 31, true},
        {"x1F", 31, true},
        {"X10", 16, true},
        {"-$10", -16, true},
        {"+0x10", 16, true},
        {"$-10", 0, false},
        {"$", 0, false},
        {"0x", 0, false},
        {"$G", 0, false},
        {"%101", 5, true},
        {"-%101", -5, true},
        {"%2", 0, false},
        {"&17", 15, true},
        {"&8", 0, false},
        // 32-bit limits: beyond them the low 32 bits
        {"2147483647", INT32_MAX, true},
        {"-2147483648", INT32_MIN, true},
        {"2147483648", INT32_MIN, true},
        {"-2147483649", INT32_MAX, true},
        {"4294967297", 1, true},
        // 64-bit limits: signed in decimal, unsigned in the other bases
        {"9223372036854775807", -1, true},
        {"-9223372036854775807", 1, true},
        {"9223372036854775809", 0, false},
        {"-9223372036854775809", 0, false},
        {"$80000000", INT32_MIN, true},
        {"$FFFFFFFF", -1, true},
        {"$FFFFFFFFFFFFFFFF", -1, true},
        {"-$FFFFFFFFFFFFFFFF", 1, true},
        {"$10000000000000001", 0, false},
        {"%" + std::string(64, '1'), -1, true},
        {"%1" + std::string(63, '0') + "1", 0, false},
        {"&1777777777777777777777", -1, true},
        {"&2000000000000000000001", 0, false},
        // 255 characters at most, leading blanks included
        {std::string(253, '0') + "42", 42, true},
        {std::string(254, '0') + "42", 0, false},
        {std::string(254, ' ') + "7", 7, true},
        {std::string(255, ' ') + "7", 0, false},
    };
    for (const auto& c : cas) {
        // v starts at a value that no case expects, and only the returned flag is checked.
        int32_t v = 12345;
        EXPECT_EQ(LitEntierEdit(c.texte, v), c.nombre) << '"' << c.texte << '"';
        EXPECT_EQ(ValeurEntierEdit(c.texte), c.attendu) << '"' << c.texte << '"';
    }
}

// Only "." separates decimals, and the point needs a digit on at least one side. An exponent needs
// digits after its sign. Hex, inf, nan and values outside the range of the type read as 0. The
// 255-character limit also holds: "1" followed by 254 zeros reads as 1e254, and one more zero
// gives 0.
TEST(TexteNombre, LectureReel) {
    struct Cas {
        std::string texte;
        long double attendu;
    };
    const Cas cas[] = {
        {"1.5e2", 150},
        {".5", 0.5L},
        {"5.", 5},
        {"1,5", 0},
        {" 2", 2},
        {"\t-2.5", -2.5L},
        {"2 ", 0},
        {"", 0},
        {"+3", 3},
        {"0.1", 0.1L}, // read as an extended real, not through a double
        {"1E-2", 0.01L},
        {"1e+2", 100},
        {"5.e1", 50},
        {".5e1", 5},
        {"-.5", -0.5L},
        {".", 0},
        {"-", 0},
        {"e5", 0},
        {".e5", 0},
        {"1e", 0},
        {"1e+", 0},
        {"1e 2", 0},
        {"1.2.3", 0},
        {"- 1", 0},
        {"0x10", 0},
        {"inf", 0},
        {"nan", 0},
        {"1e5000", 0}, // beyond the range of the type
        {"1e-5000", 0},
        {"1" + std::string(254, '0'), 1e254L},
        {"1" + std::string(255, '0'), 0},
    };
    // The expectation is cast to TReel, so on a double build it is narrowed in the same way as the
    // value read.
    for (const auto& c : cas)
        EXPECT_EQ(ValeurReelEdit(c.texte), static_cast<TReel>(c.attendu)) << '"' << c.texte << '"';
}

// Under a French locale the texts keep "." and a "." still reads.
TEST(TexteNombre, IndependantDeLaLangue) {
    // The locale name is copied, because a later setlocale call may overwrite the string it
    // returns.
    const std::string avant = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "fr_FR.UTF-8 absente";
    // Every conversion runs under the French locale, and the locale is restored before any check,
    // so later tests keep the previous numeric format whatever happens here.
    const std::string fixe = TexteReel(-0.5L, 0, 2);
    const std::string general = TexteReel(0.0000123L, 0, -3);
    const std::string e = TexteReel(1234.5L, 0, -3);
    const TReel lu = ValeurReelEdit("1.5e2");
    const TReel virgule = ValeurReelEdit("1,5");
    const TReel dixieme = ValeurReelEdit("0.1");
    std::setlocale(LC_ALL, avant.c_str());
    EXPECT_EQ(fixe, "-0.50");
    EXPECT_EQ(general, "0.0000123");
    EXPECT_EQ(e, "1.23E3");
    EXPECT_EQ(lu, 150);
    // Even under a locale whose decimal separator is the comma, "1,5" is still refused.
    EXPECT_EQ(virgule, 0);
    EXPECT_EQ(dixieme, 0.1L);
}

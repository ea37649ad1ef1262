#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "Reel.h"
#include "Systeme.h"
#include "TexteNombre.h"

// The labelled real edits hold the system's real: the 80-bit extended real on Linux, a 64-bit double
// in the Windows build, whose texts then carry at most 15 significant digits.
TEST(ReelSysteme, TypeEtChiffresSelonLeSysteme) {
    EXPECT_EQ((std::is_same_v<TReel, double>), BuildWindows);
    EXPECT_EQ(ChiffresReelGeneral, BuildWindows ? 15 : 17);
    EXPECT_EQ(sizeof(TReel) == 8, BuildWindows);
}

TEST(ReelSysteme, TexteGeneralAuPlusDeChiffresQueLeReel) {
    struct Cas {
        TReel valeur;
        int32_t f2;
        const char* linux;
        const char* windows;
    };
    const Cas cas[] = {
        {static_cast<TReel>(1) / 3, -20, "0.33333333333333333", "0.333333333333333"},
        {static_cast<TReel>(2) / 3, INT32_MIN, "0.66666666666666667", "0.666666666666667"},
        // 10^15 needs 16 digits in plain notation: scientific past 15.
        {static_cast<TReel>(1e15), -17, "1000000000000000", "1E15"},
        {static_cast<TReel>(1e14), -17, "100000000000000", "100000000000000"},
        {static_cast<TReel>(0.1L), -20, "0.1", "0.1"},
        // A double's 0.1 widened to the extended real shows its binary tail in 17 digits.
        {static_cast<TReel>(0.1), -20, "0.10000000000000001", "0.1"},
        {static_cast<TReel>(1234.5), -3, "1.23E3", "1.23E3"},
        // 15 digits are the double's own: no tail from the binary value.
        {static_cast<TReel>(0.3), -15, "0.3", "0.3"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(TexteReel(c.valeur, 0, c.f2), BuildWindows ? c.windows : c.linux)
            << static_cast<double>(c.valeur) << " F2=" << c.f2;
    // The fixed format is the same on both.
    EXPECT_EQ(TexteReel(static_cast<TReel>(2) / 3, 0, 18),
              BuildWindows ? "0.666666666666666630" : "0.666666666666666667");
}

TEST(ReelSysteme, LectureDansLaPorteeDuReel) {
    // Read straight to the system's real, never through a narrower type.
    EXPECT_EQ(ValeurReelEdit("0.1"), static_cast<TReel>(0.1L));
    EXPECT_EQ(ValeurReelEdit("-2.5e-3"), static_cast<TReel>(-2.5e-3L));
    // Beyond the double's range but within the extended real's.
    EXPECT_EQ(ValeurReelEdit("1e400"), BuildWindows ? TReel{0} : static_cast<TReel>(1e400L));
    EXPECT_EQ(ValeurReelEdit("1e-400"), BuildWindows ? TReel{0} : static_cast<TReel>(1e-400L));
    EXPECT_EQ(ValeurReelEdit("1e308"), static_cast<TReel>(1e308L));
}

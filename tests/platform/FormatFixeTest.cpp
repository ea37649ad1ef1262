#include <gtest/gtest.h>

#include "Format.h"

// An extended real whose rounding carries into a new leading digit keeps all its decimals (fmt 9 alone
// drops one: 0.996 with 2 decimals gave "1.0").
TEST(FormatFixe, RetenueDansUnNouveauChiffre) {
    struct Cas {
        long double valeur;
        int largeur, decimales;
        const char* attendu;
    };
    const Cas cas[] = {
        {0.996L, 0, 2, "1.00"}, {9.996L, 0, 2, "10.00"}, {-0.96L, 0, 1, "-1.0"}, {0.96L, 6, 1, "   1.0"},
        {99.5L, 0, 0, "100"},   {0.0996L, 0, 2, "0.10"}, {0.001L, 0, 2, "0.00"}, {123.456L, 8, 2, "  123.46"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(FormatFixe(c.valeur, c.largeur, c.decimales), c.attendu) << c.attendu;
    EXPECT_EQ(Formate("%12.2f", {0.996L}), "        1.00");
}

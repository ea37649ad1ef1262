/*
 * Checks CalculeReduction, which divides a photograph's width and height by a reduction factor to
 * get the reduced size and the float ratios of full to reduced size. A factor or size that cannot
 * give at least one pixel throws EFormat naming the photograph.
 */
#include <gtest/gtest.h>

#include "Erreurs.h"
#include "Reduction.h"

TEST(Reduction, TailleEtFacteurs) {
    struct Cas {
        int32_t taille, reduc, reduite;
    };
    // Reduced sizes round to nearest, with halves going to even: 4001/2 = 2000.5 gives 2000,
    // 4003/2 = 2001.5 gives 2002, and 4012/8 = 501.5 gives 502.
    const Cas cas[] = {
        {4001, 2, 2000},
        {4003, 2, 2002},
        {4000, 2, 2000},
        {4004, 8, 500},
        {4012, 8, 502},
        {4008, 8, 501},
        {3001, 3, 1000},
        {3002, 3, 1001},
        {6000, 1, 6000},
        {1, 1, 1},
        {12, 8, 2},
        {5, 8, 1},
        // 4 * 0.125 and 5 * float(0.1) are 0.5, which rounds to even: a reduced size of 0 is refused
        {4, 8, 0},
        {5, 10, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << c.taille << " / " << c.reduc);
        if (c.reduite == 0) {
            EXPECT_THROW(CalculeReduction(c.taille, 100, c.reduc, "p.jpg"), EFormat);
            continue;
        }
        const TReduction r = CalculeReduction(c.taille, c.taille, c.reduc, "p.jpg");
        EXPECT_EQ(r.LargeurReduite, c.reduite);
        EXPECT_EQ(r.HauteurReduite, c.reduite);
        // The factor is the full size over the reduced one, computed in double and then narrowed
        // to float: 4001/2000 gives 2.0005.
        EXPECT_EQ(r.FacteurX, static_cast<float>(static_cast<double>(c.taille) / c.reduite));
        EXPECT_EQ(r.FacteurY, r.FacteurX);
    }
    // Each axis gets its own factor: a height of 3000 halves exactly to 1500, so FacteurY is
    // exactly 2.
    const TReduction r = CalculeReduction(4001, 3000, 2, "p.jpg");
    EXPECT_EQ(r.FacteurX, 2.0005f);
    EXPECT_EQ(r.FacteurY, 2.0f);
    EXPECT_EQ(r.HauteurReduite, 1500);
}

TEST(Reduction, FacteurOuTailleImpossibleNommeLaPhoto) {
    struct Cas {
        int32_t largeur, hauteur, reduc;
    };
    // The cases are a zero or negative factor, a zero or negative size, and 3/8, which rounds to
    // 0.
    const Cas cas[] = {{4000, 3000, 0}, {4000, 3000, -2}, {0, 3000, 2}, {4000, 3, 8}, {-10, 3000, 1}};
    for (const auto& c : cas) {
        try {
            CalculeReduction(c.largeur, c.hauteur, c.reduc, "vol/IMG_7.JPG");
            ADD_FAILURE() << c.largeur << " " << c.hauteur << " " << c.reduc;
        } catch (const EFormat& e) {
            EXPECT_NE(std::string(e.what()).find("vol/IMG_7.JPG"), std::string::npos) << e.what();
        }
    }
}

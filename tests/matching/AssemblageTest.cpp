#include <gtest/gtest.h>

#include <string>

#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "LitVoisins.h"
#include "Systeme.h"
#if !LIGAPT_WINDOWS
#include "TubeSansEcrivain.h"
#endif

// One bit per cell, rows on whole words: sizes around a word's 64 bits, where a row's last word is
// partly used, keep every cell apart from its neighbours and from the next row's.
TEST(Assemblage, MarquesAutourDesLimitesDeMot) {
    for (const int32_t n : {0, 1, 2, 63, 64, 65, 127, 128, 130}) {
        SCOPED_TRACE(n);
        TAssemblage a;
        a.Dimensionne(n);
        EXPECT_EQ(a.Taille(), n);
        int64_t marques = 0;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j)
                marques += a.Lit(i, j);
        EXPECT_EQ(marques, 0);

        a.MarqueTout();
        bool exact = true;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j)
                exact = exact && a.Lit(i, j) == (i != j);
        EXPECT_TRUE(exact);
        EXPECT_EQ(CompteCouples(a), int64_t{n} * (n - 1) / 2);

        // One cell changed at a time; the cells around it, in its row and the next, stay as they were.
        for (const auto& [i, j] : {std::pair{0, n - 1}, std::pair{n - 1, 0}, std::pair{n / 2, n / 3},
                                   std::pair{0, 63}, std::pair{1, 64}}) {
            if (i < 0 || j < 0 || i >= n || j >= n || i == j)
                continue;
            a.Ecrit(i, j, false);
            for (int32_t k = 0; k < n; ++k)
                for (int32_t l = 0; l < n; ++l)
                    exact = exact && a.Lit(k, l) == (k != l && !(k == i && l == j));
            EXPECT_TRUE(exact) << i << " " << j;
            a.Ecrit(i, j, true);
            a.Ecrit(i, j, true); // a mark set twice stays one mark
            EXPECT_TRUE(a.Lit(i, j));
        }
        EXPECT_EQ(CompteCouples(a), int64_t{n} * (n - 1) / 2);

        // Sized again, everything is clear.
        a.Dimensionne(n);
        EXPECT_EQ(CompteCouples(a), 0);
    }
}

#if !LIGAPT_WINDOWS
// An assembly table that is a pipe is refused, named, and ends the run; the marks stay.
TEST(Assemblage, UnTableauQuiNEstPasUnFichierOrdinaireEstRefuse) {
    TDossierTemporaire d;
    TEtat etat;
    TFenetreFactice fenetre;
    fenetre.CBTA = true;
    etat.NbPhotos = 2;
    etat.ListePhotos.push_back({"a", std::make_unique<TPhoto>()});
    etat.ListePhotos.push_back({"b", std::make_unique<TPhoto>()});
    etat.Assemblage.Dimensionne(2);
    etat.Assemblage.MarqueTout();
    etat.NomTas = d / "bloc.tas";
    ASSERT_TRUE(CreeTube(etat.NomTas));
    SansAttendreLeTube(etat.NomTas, [&] {
        try {
            LitVoisins(etat, fenetre);
            ADD_FAILURE() << "lu";
        } catch (const EFichier& e) {
            EXPECT_EQ(e.Fichier, etat.NomTas);
        }
    });
    EXPECT_TRUE(etat.Assemblage.Lit(0, 1));
}
#endif

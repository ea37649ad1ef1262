#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

// The row operations against a plain model, for ranges that start and end on either side of word limits:
// a range touches its cells only, and a row's count and walk give exactly its marks after the diagonal.
TEST(Assemblage, PlagesEtParcoursDesLignes) {
    std::mt19937 g(7);
    for (const int32_t n : {1, 2, 63, 64, 65, 128, 130, 200}) {
        SCOPED_TRACE(n);
        TAssemblage a;
        a.Dimensionne(n);
        std::vector<std::vector<bool>> modele(static_cast<size_t>(n),
                                              std::vector<bool>(static_cast<size_t>(n)));
        const auto ecrit = [&](int32_t i, int32_t premier, int32_t dernier, bool v) {
            a.EcritPlage(i, premier, dernier, v);
            for (int32_t j = premier; j <= dernier; ++j)
                modele[static_cast<size_t>(i)][static_cast<size_t>(j)] = v;
        };
        std::uniform_int_distribution<int32_t> colonne(0, n - 1);
        for (int k = 0; k < 400; ++k) {
            const int32_t i = colonne(g);
            const int32_t premier = colonne(g);
            ecrit(i, premier, std::min(n - 1, premier + colonne(g) % 70), k % 3 != 0);
        }
        for (const int32_t limite : {0, 1, 62, 63, 64, 65, 127, 128, 129}) {
            if (limite >= n)
                continue;
            ecrit(limite, 0, n - 1, true);
            ecrit(n - 1 - limite, limite, n - 1, false);
            ecrit(limite / 2, limite, limite, true);
            ecrit(limite, limite, limite - 1, false); // an empty range changes nothing
        }
        bool exact = true;
        for (int32_t i = 0; i < n; ++i) {
            std::vector<int32_t> attendues, parcourues;
            for (int32_t j = 0; j < n; ++j) {
                exact = exact && a.Lit(i, j) == modele[static_cast<size_t>(i)][static_cast<size_t>(j)];
                if (j > i && modele[static_cast<size_t>(i)][static_cast<size_t>(j)])
                    attendues.push_back(j);
            }
            a.PourChaqueMarqueApres(i, [&](int32_t j) { parcourues.push_back(j); });
            EXPECT_EQ(parcourues, attendues) << i;
            EXPECT_EQ(a.NbMarquesApres(i), static_cast<int64_t>(attendues.size())) << i;
        }
        EXPECT_TRUE(exact);

        // Every pair marked: the bits past a row's last column are set too, and neither counted nor walked.
        a.MarqueTout();
        for (int32_t i = 0; i < n; ++i) {
            int32_t attendu = i + 1;
            a.PourChaqueMarqueApres(i, [&](int32_t j) { exact = exact && j == attendu++; });
            exact = exact && attendu == n && a.NbMarquesApres(i) == n - 1 - i;
        }
        EXPECT_TRUE(exact);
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

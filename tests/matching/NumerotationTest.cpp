/*
 * Checks how Numerote gives point numbers to keypoints from their links. Prepare fills a TEtat
 * with photographs, keypoints and links from one table row. Each case then calls Numerote and
 * compares every key's Num and the final NbPoints. Two further tests cover coincident keypoints
 * being merged and the counter overflowing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EtatSortiesFactice.h"
#include "Numerotation.h"

namespace {
struct TLien {
    int32_t De;    // keypoint holding the link
    int32_t Photo; // slot
    int32_t Vers;  // partner
};

struct TPosition {
    int32_t Photo;
    float X;
    float Y;
};

// One table row holds photographs, keypoints whose insertion order gives their indices, links, the
// counter before and after, and the expected Num for each key. For example, in "a-b" key 0 on
// photo 0 links slot 1 to key 1, so both get 1 and the counter goes from 0 to 1.
struct CasNumerotation {
    const char* Nom;
    int32_t NbPhotos;
    std::vector<TPosition> Cles;
    std::vector<TLien> Liens;
    int32_t NbPointsAvant;
    std::vector<int32_t> NumsAttendus;
    int32_t NbPointsApres;
};

void Prepare(TEtat& etat, const CasNumerotation& c) {
    for (int32_t p = 0; p < c.NbPhotos; ++p)
        AjoutePhoto(etat, NomPhoto(p));
    for (const TPosition& pos : c.Cles)
        AjouteCle(etat, {pos.Photo, pos.X, pos.Y});
    // A key's Liens is sized to NbPhotos and filled with -1 only when it gets its first link, so
    // keys without links keep an empty vector.
    for (const TLien& l : c.Liens) {
        auto& liens = etat.Keys[static_cast<size_t>(l.De)].Liens;
        if (liens.empty())
            liens.assign(static_cast<size_t>(c.NbPhotos), -1);
        liens[static_cast<size_t>(l.Photo)] = l.Vers;
    }
    // Setting the counter checks that new numbers follow the ones already given: 250 before gives
    // 251 to the linked pair.
    etat.NbPoints = c.NbPointsAvant;
}
} // namespace

TEST(Numerotation, GraphesDeLiens) {
    // This is the float just above 10, one ulp away, so the "k+1 decale" case keeps two positions
    // apart by the smallest possible step.
    const float juste = std::nextafter(10.0f, 11.0f);
    const CasNumerotation cas[] = {
        {"aucun lien", 2, {{0, 1, 1}, {1, 1, 1}}, {}, 5, {0, 0}, 5},
        {"a-b", 2, {{0, 1, 1}, {1, 2, 2}}, {{0, 1, 1}}, 0, {1, 1}, 1},
        {"a-b, a-c, b-c' : un seul point",
         3,
         {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {2, 4, 4}},
         {{0, 1, 1}, {0, 2, 2}, {1, 2, 3}},
         0,
         {1, 1, 1, 1},
         1},
        {"a-x, e-c, c-x : deux points qui restent separes",
         3,
         {{0, 1, 1}, {0, 2, 2}, {1, 3, 3}, {2, 4, 4}},
         {{0, 2, 3}, {1, 1, 2}, {2, 2, 3}},
         0,
         {1, 2, 2, 1},
         2},
        {"k et k+1 a la meme position : fusion, l'indice le plus haut gagne",
         3,
         {{0, 10, 10}, {0, 10, 10}, {1, 1, 1}, {1, 2, 2}, {2, 3, 3}},
         {{0, 1, 2}, {1, 1, 3}, {1, 2, 4}},
         0,
         {1, 0, 0, 1, 1},
         1},
        {"k+1 decale d'un ulp : pas de fusion",
         3,
         {{0, 10, 10}, {0, juste, 10}, {1, 1, 1}, {1, 2, 2}, {2, 3, 3}},
         {{0, 1, 2}, {1, 1, 3}, {1, 2, 4}},
         0,
         {1, 2, 1, 2, 2},
         2},
        {"k, k+1, k+2 a une position : k+2 n'est pas fusionne dans k",
         2,
         {{0, 5, 5}, {0, 5, 5}, {0, 5, 5}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}},
         {{0, 1, 3}, {1, 1, 4}, {2, 1, 5}},
         0,
         {1, 0, 2, 0, 1, 2},
         2},
        {"derniere cle d'une photo et premiere de la suivante : jamais fusionnees",
         3,
         {{0, 5, 5}, {1, 5, 5}, {2, 1, 1}, {2, 2, 2}},
         {{0, 2, 2}, {1, 2, 3}},
         0,
         {1, 2, 1, 2},
         2},
        {"second calcul : numeros apres ceux deja donnes",
         2,
         {{0, 1, 1}, {1, 2, 2}},
         {{0, 1, 1}},
         250,
         {251, 251},
         251},
    };
    // The expected rows show that keys on the same photograph at exactly the same position are
    // merged. The second key is left at 0, and the last key of one photograph is never merged with
    // the first key of the next.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.Nom);
        TEtat etat;
        Prepare(etat, c);
        Numerote(etat);
        std::vector<int32_t> nums;
        for (const Key& k : etat.Keys)
            nums.push_back(k.Num);
        EXPECT_EQ(nums, c.NumsAttendus);
        EXPECT_EQ(etat.NbPoints, c.NbPointsApres);
    }
}

// Keys 0 and 1 share photo 0 and position (7, 8). After Numerote, key 0 keeps its slot 1 link to
// key 3 and gains slot 2's link to key 4 from key 1, and key 1's links are cleared.
TEST(Numerotation, FusionGardeLesLiensDesDeuxEtVideLeSecond) {
    TEtat etat;
    for (int p = 0; p < 3; ++p)
        AjoutePhoto(etat, NomPhoto(p));
    AjouteCle(etat, {0, 7, 8});
    AjouteCle(etat, {0, 7, 8});
    AjouteCle(etat, {1, 1, 1});
    AjouteCle(etat, {1, 2, 2});
    AjouteCle(etat, {2, 3, 3});
    etat.Keys[0].Liens = {-1, 3, -1};
    etat.Keys[1].Liens = {-1, 2, 4};
    Numerote(etat);
    EXPECT_EQ(etat.Keys[0].Liens, (std::vector<int32_t>{-1, 3, 4}));
    EXPECT_TRUE(etat.Keys[1].Liens.empty());
}

// With the counter at INT32_MAX, one linked pair needs one more number. Numerote must throw
// EErreur and leave key 0 at 0.
TEST(Numerotation, DebordementDuCompteurSignale) {
    TEtat etat;
    AjoutePhoto(etat, "a");
    AjoutePhoto(etat, "b");
    AjouteCle(etat, {0});
    AjouteCle(etat, {1});
    etat.Keys[0].Liens = {-1, 1};
    etat.NbPoints = std::numeric_limits<int32_t>::max();
    EXPECT_THROW(Numerote(etat), EErreur);
    EXPECT_EQ(etat.Keys[0].Num, 0);
}

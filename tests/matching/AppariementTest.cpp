#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Appariement.h"
#include "Descripteurs.h"
#include "FenetreFactice.h"
#include "MajMemo.h"
#include "NoyauDistance.h"
#include "PoolThreads.h"

namespace {

using TPhotoDesc = std::vector<TDesc>;

// A state holding the given photographs (named P0, P1, ...) and every pair of them in the pair list.
void Remplit(TEtat& etat, const std::vector<TPhotoDesc>& photos) {
    RemplitPhotos(etat, photos);
    etat.Assemblage.Dimensionne(etat.NbPhotos);
    etat.NbCouples = 0;
    for (int32_t i = 0; i < etat.NbPhotos; ++i)
        for (int32_t j = i + 1; j < etat.NbPhotos; ++j) {
            etat.Assemblage.Ecrit(i, j, true);
            ++etat.NbCouples;
        }
    ConstruitCouples(etat);
    etat.NbProcess = 1;
    etat.NbMin = 0;
}

// The links that the plain scans give, for every pair of the list.
std::vector<std::vector<int32_t>> LiensAttendus(const TEtat& etat) {
    std::vector<std::vector<int32_t>> liens(etat.Keys.size());
    for (const IKey& c : etat.Couples)
        for (int32_t k = etat.IKeys[c.Deb].Deb; k <= etat.IKeys[c.Deb].Fin; ++k) {
            const int32_t m = PlusProche(etat, k, c.Fin);
            if (m >= 0 && PlusProche(etat, m, c.Deb) == k) {
                auto& l = liens[static_cast<size_t>(k)];
                if (l.empty())
                    l.assign(static_cast<size_t>(etat.NbPhotos), -1);
                l[static_cast<size_t>(c.Fin)] = m;
            }
        }
    return liens;
}

std::vector<std::vector<int32_t>> Liens(const TEtat& etat) {
    std::vector<std::vector<int32_t>> liens;
    for (const Key& k : etat.Keys)
        liens.push_back(k.Liens);
    return liens;
}

std::vector<TTypeNoyau> NoyauxDisponibles() {
    std::vector<TTypeNoyau> r;
    for (TTypeNoyau t : {TTypeNoyau::Portable, TTypeNoyau::Avx2, TTypeNoyau::Avx512})
        if (NoyauDisponible(t))
            r.push_back(t);
    return r;
}

// Worker `index` of the matching with standard output captured; what it wrote there.
std::string Apparie(TEtat& etat, IFenetre& f, int64_t index = 0) {
    testing::internal::CaptureStdout();
    try {
        ApparieCouples(etat, f, index);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// The links cleared, then worker 0 alone with kernel t.
void ApparieAvecNoyau(TEtat& etat, TTypeNoyau t) {
    ForceNoyau(t);
    EffaceLiens(etat);
    TFenetreFactice f;
    Apparie(etat, f);
}

// Runs the matching with each available kernel and checks the links against the plain scans.
void VerifieToutNoyau(TEtat& etat) {
    const auto attendus = LiensAttendus(etat);
    for (TTypeNoyau t : NoyauxDisponibles()) {
        ApparieAvecNoyau(etat, t);
        EXPECT_EQ(Liens(etat), attendus) << "noyau " << NoyauActif().Nom;
    }
    NoyauAutomatique();
}

TDesc Zero() {
    return TDesc{};
}
TDesc Avec(std::initializer_list<std::pair<int, int>> composantes) {
    TDesc d{};
    for (auto [i, v] : composantes)
        d[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    return d;
}

} // namespace

TEST(DistDescripteur, SommeExacteDesCarres) {
    alignas(16) float a[128], b[128];
    std::mt19937 g(1);
    std::uniform_int_distribution<int> u(0, 255);
    for (int essai = 0; essai < 100; ++essai) {
        int64_t attendu = 0;
        for (int i = 0; i < 128; ++i) {
            a[i] = static_cast<float>(u(g));
            b[i] = static_cast<float>(u(g));
            attendu += static_cast<int64_t>((a[i] - b[i]) * (a[i] - b[i]));
        }
        EXPECT_EQ(DistDescripteur(a, b), static_cast<float>(attendu));
    }
    for (int i = 0; i < 128; ++i)
        a[i] = 0, b[i] = 255;
    EXPECT_EQ(DistDescripteur(a, b), 8323200.0f);
}

TEST(RapportAccepte, SeuilComparéEnDouble) {
    const float sous = std::nextafter(0.49f, 0.0f); // 0.48999998
    EXPECT_TRUE(RapportAccepte(sous, 1.0f));
    EXPECT_FALSE(RapportAccepte(0.49f, 1.0f)); // 0.49000001
    EXPECT_FALSE(RapportAccepte(49.0f, 100.0f));
    EXPECT_TRUE(RapportAccepte(48.0f, 100.0f));
    EXPECT_TRUE(RapportAccepte(0.0f, 5.0f));
    EXPECT_FALSE(RapportAccepte(7.0f, 7.0f));
    EXPECT_FALSE(RapportAccepte(0.0f, 0.0f)); // two keypoints carry the very descriptor
}

// One keypoint K (photograph 0) against the candidates of photograph 1: the nearest, the ratio test
// and its ties, through the plain scan and through the matching with every kernel.
TEST(PlusProche, CasDuRapportEtDesEgalites) {
    struct Cas {
        const char* nom;
        TPhotoDesc candidats;
        int32_t attendu; // index among the candidates, -1 for none
    };
    const std::vector<Cas> cas = {
        {"aucun point", {}, -1},
        {"un seul point, quotient 0", {Avec({{0, 200}, {5, 200}})}, 0},
        {"49 et 100 refusé", {Avec({{0, 10}}), Avec({{1, 7}})}, -1},
        {"48 et 100 accepté", {Avec({{0, 10}}), Avec({{1, 4}, {2, 4}, {3, 4}})}, 1},
        {"égalité au plus proche", {Avec({{0, 3}}), Avec({{9, 50}}), Avec({{1, 3}})}, -1},
        {"distance 0, les autres loin", {Avec({{0, 90}}), Zero(), Avec({{3, 80}})}, 1},
        {"deux copies exactes", {Zero(), Avec({{0, 90}}), Zero()}, -1},
        {"second à égalité au-delà du plus proche", {Avec({{0, 20}}), Avec({{0, 1}}), Avec({{1, 20}})}, 1},
    };
    for (const Cas& c : cas) {
        TEtat etat;
        Remplit(etat, {{Zero()}, c.candidats});
        const int32_t attendu = c.attendu < 0 ? -1 : etat.IKeys[1].Deb + c.attendu;
        EXPECT_EQ(PlusProche(etat, 0, 1), attendu) << c.nom;
        // With one keypoint in photograph 0 the reverse test always holds: the link follows PlusProche.
        for (TTypeNoyau t : NoyauxDisponibles()) {
            ApparieAvecNoyau(etat, t);
            const std::vector<int32_t> liens = etat.Keys[0].Liens;
            if (attendu < 0)
                EXPECT_TRUE(liens.empty()) << c.nom << " " << NoyauActif().Nom;
            else
                EXPECT_EQ(liens, (std::vector<int32_t>{-1, attendu})) << c.nom << " " << NoyauActif().Nom;
        }
        NoyauAutomatique();
    }
}

// Random photographs of awkward sizes (0, 1, odd, beyond the kernels' blocks) sharing noisy copies,
// exact duplicates and ties: every kernel gives the plain scans' links, byte for byte.
TEST(ApparieCouples, LiensIdentiquesAuBalayage) {
    std::mt19937 g(42);
    const std::vector<size_t> tailles = {0, 1, 2, 37, 700, 530, 19};
    std::vector<TPhotoDesc> photos(tailles.size());
    TPhotoDesc commun;
    for (int i = 0; i < 800; ++i)
        commun.push_back(Aleatoire(g));
    for (size_t p = 0; p < tailles.size(); ++p) {
        std::uniform_int_distribution<size_t> choix(0, commun.size() - 1);
        for (size_t i = 0; i < tailles[p]; ++i) {
            const int genre = static_cast<int>(i % 5);
            if (genre == 0)
                photos[p].push_back(Aleatoire(g));
            else if (genre == 1)
                photos[p].push_back(commun[choix(g)]); // exact copies: distance 0, and ties between copies
            else
                photos[p].push_back(Bruite(commun[choix(g)], g, genre * 3));
        }
    }
    // Extreme components: the kernels' arithmetic at its bounds.
    TPhotoDesc extremes0, extremes1;
    std::bernoulli_distribution pile(0.5);
    for (int i = 0; i < 300; ++i) {
        TDesc d;
        for (auto& v : d)
            v = pile(g) ? 255 : 0;
        extremes0.push_back(d);
        extremes1.push_back(i % 2 ? d : Bruite(d, g, 1));
    }
    photos.push_back(extremes0);
    photos.push_back(extremes1);
    TEtat etat;
    Remplit(etat, photos);
    VerifieToutNoyau(etat);

    // The links actually exist, only in the lower photograph's keypoints, and unlinked keypoints have
    // no list at all.
    const auto liens = LiensAttendus(etat);
    size_t nb = 0;
    for (size_t k = 0; k < liens.size(); ++k) {
        if (liens[k].empty())
            continue;
        ++nb;
        const int32_t p = etat.Keys[k].Photo;
        for (int32_t j = 0; j <= p; ++j)
            EXPECT_EQ(liens[k][static_cast<size_t>(j)], -1);
    }
    EXPECT_GT(nb, 200u);
}

// Every available kernel's whole output (smallest and second keys of every row and column) against the
// plain version's: the lowest index at the smallest distance, and the second distance with ties counted.
// The AVX-512 version is run with and without vpshldd.
void VerifieClesDesNoyaux(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                          const std::string& nom) {
    const int32_t n1 = static_cast<int32_t>(a.size() / 128), n2 = static_cast<int32_t>(b.size() / 128);
    auto normes = [](const std::vector<uint8_t>& o, std::vector<int32_t>& n, std::vector<int32_t>& s) {
        for (size_t i = 0; i < o.size() / 128; ++i) {
            n.push_back(0), s.push_back(0);
            for (size_t c = 0; c < 128; ++c)
                n.back() += o[i * 128 + c] * o[i * 128 + c], s.back() += o[i * 128 + c];
        }
    };
    std::vector<int32_t> na, sa, nb, sb;
    normes(a, na, sa);
    normes(b, nb, sb);
    const TDescOctets l{a.data(), na.data(), sa.data(), n1}, c{b.data(), nb.data(), sb.data(), n2};
    auto voisins = [&](TTypeNoyau t) {
        const TNoyau& noyau = Noyau(t);
        std::vector<uint8_t, TAllocateurAligne<uint8_t, 64>> travail(noyau.TailleTravail(n1, n2));
        std::vector<uint64_t> r(2 * static_cast<size_t>(n1 + n2));
        noyau.Voisins(l, c, travail.data(),
                      TVoisins{r.data(), r.data() + n1, r.data() + 2 * n1, r.data() + 2 * n1 + n2});
        // Of a second key only the distance counts.
        for (size_t i = 0; i < r.size(); ++i) {
            const bool seconde = (i >= static_cast<size_t>(n1) && i < 2 * static_cast<size_t>(n1)) ||
                                 i >= 2 * static_cast<size_t>(n1) + static_cast<size_t>(n2);
            if (seconde && r[i] != CleAbsente)
                r[i] = static_cast<uint64_t>(DistanceDeCle(r[i])) << 32;
        }
        return r;
    };
    const auto reference = voisins(TTypeNoyau::Portable);
    for (TTypeNoyau t : NoyauxDisponibles())
        for (bool sansVbmi2 : {false, true}) {
            if (sansVbmi2 && t != TTypeNoyau::Avx512)
                continue;
            NoyauAvx512SansVbmi2(sansVbmi2);
            EXPECT_EQ(voisins(t), reference)
                << Noyau(t).Nom << (sansVbmi2 ? " sans vpshldd " : " ") << nom << " " << n1 << " x " << n2;
        }
    NoyauAvx512SansVbmi2(false);
}

// Descriptors with few distinct values, where ties are everywhere.
TEST(NoyauDistance, ClesIdentiquesALaVersionPortable) {
    std::mt19937 g(17);
    std::uniform_int_distribution<int> u(0, 2);
    for (auto [n1, n2] : {std::pair{601, 333}, std::pair{3, 700}, std::pair{1, 1}, std::pair{515, 2}}) {
        std::vector<uint8_t> a(static_cast<size_t>(n1) * 128), b(static_cast<size_t>(n2) * 128);
        for (auto& v : a)
            v = static_cast<uint8_t>(u(g) * 127);
        for (auto& v : b)
            v = static_cast<uint8_t>(u(g) * 127);
        VerifieClesDesNoyaux(a, b, "égalités");
    }
}

// Distinct distances where a row's two nearest columns are neighbours (mostly in one block of columns,
// sometimes across two) and a column's two nearest rows are neighbours too, with the farthest possible
// descriptors (all 0 against all 255) among them.
TEST(NoyauDistance, DeuxPlusProchesVoisins) {
    std::mt19937 g(23);
    std::uniform_int_distribution<int> u(0, 255), bruit(-6, 6);
    auto copie = [&](const std::vector<uint8_t>& base, size_t k, std::vector<uint8_t>& o) {
        for (size_t c = 0; c < 128; ++c)
            o.push_back(static_cast<uint8_t>(std::clamp(base[k * 128 + c] + bruit(g), 0, 255)));
    };
    for (auto [n1, n2] : {std::pair{1030, 777}, std::pair{9, 515}}) {
        std::vector<uint8_t> base;
        for (int k = 0; k < (std::max(n1, n2) + 1) / 2 * 128; ++k)
            base.push_back(static_cast<uint8_t>(u(g)));
        std::vector<uint8_t> a, b;
        for (size_t i = 0; i < static_cast<size_t>(n1); ++i)
            copie(base, i / 2, a);
        // Shifted by one: pairs of columns straddle every boundary of blocks of columns.
        for (size_t j = 0; j < static_cast<size_t>(n2); ++j)
            copie(base, (j + 1) / 2, b);
        std::fill(a.begin(), a.begin() + 128, 0);
        std::fill(b.end() - 128, b.end(), 255);
        VerifieClesDesNoyaux(a, b, "voisins");
    }
}

// A component that is not a whole number 0..255 cannot go through the byte kernels: the plain scans
// decide.
TEST(ApparieCouples, ComposantesNonEntieresParBalayage) {
    std::mt19937 g(7);
    TPhotoDesc a, b;
    for (int i = 0; i < 40; ++i) {
        a.push_back(Aleatoire(g));
        b.push_back(Bruite(a.back(), g, 2));
    }
    TEtat etat;
    Remplit(etat, {a, b});
    etat.Keys[3].Desc[7] += 0.25f;
    etat.Keys[45].Desc[0] = 300.0f;
    VerifieToutNoyau(etat);
}

TEST(ApparieCouples, LignesEtRépartitionParPas) {
    // Four photographs sharing keypoints and one without: 10 pairs, of which the first 7 are listed.
    std::mt19937 g(3);
    std::vector<TPhotoDesc> photos(5);
    for (int i = 0; i < 20; ++i) {
        const TDesc d = Aleatoire(g);
        for (int p = 0; p < 4; ++p)
            photos[static_cast<size_t>(p)].push_back(Bruite(d, g, 1));
    }
    TEtat etat;
    Remplit(etat, photos);
    etat.Couples.resize(7);
    etat.NbCouples = 7;
    etat.NbProcess = 3;
    std::vector<std::string> sorties;
    for (int64_t w = 0; w < 3; ++w) {
        TFenetreFactice f;
        sorties.push_back(Apparie(etat, f, w));
    }
    EXPECT_EQ(sorties[0], "P0 - P1\nP0 - P4\nP1 - P4\n"); // pairs 0, 3, 6
    EXPECT_EQ(sorties[1], "P0 - P2\nP1 - P2\n");          // pairs 1, 4
    EXPECT_EQ(sorties[2], "P0 - P3\nP1 - P3\n");          // pairs 2, 5
    EXPECT_EQ(etat.Keys[0].Liens.size(), 5u);

    // No pairs: nothing written, no link.
    EffaceLiens(etat);
    etat.NbCouples = 0;
    TFenetreFactice f;
    EXPECT_EQ(Apparie(etat, f), "");
    EXPECT_EQ(Liens(etat), std::vector<std::vector<int32_t>>(etat.Keys.size()));
}

// The memo line of a pair appears when its count reaches NbMin; worker 0 flushes at once, the others
// leave their lines for a later flush.
TEST(ApparieCouples, LignesDuMemoSelonNbMin) {
    std::mt19937 g(5);
    TPhotoDesc a, b, c;
    for (int i = 0; i < 6; ++i) {
        a.push_back(Aleatoire(g));
        b.push_back(a.back()); // P0 - P1: 6 links
    }
    c.push_back(Aleatoire(g)); // its only keypoint is the nearest of every keypoint of P0 and P1
    TEtat etat;
    Remplit(etat, {a, b, c, {}});
    const auto attendus = LiensAttendus(etat);
    auto compte = [&](int32_t i, int32_t j) {
        int n = 0;
        for (int32_t k = etat.IKeys[i].Deb; k <= etat.IKeys[i].Fin; ++k)
            n += !attendus[static_cast<size_t>(k)].empty() &&
                 attendus[static_cast<size_t>(k)][static_cast<size_t>(j)] >= 0;
        return n;
    };
    ASSERT_EQ(compte(0, 1), 6);
    const int n02 = compte(0, 2), n12 = compte(1, 2);

    struct Cas {
        int32_t nbMin;
        std::vector<std::string> lignes;
    };
    const std::vector<Cas> cas = {
        {0,
         {"P0 - P1    6", "P0 - P2    " + std::to_string(n02), "P0 - P3    0",
          "P1 - P2    " + std::to_string(n12), "P1 - P3    0", "P2 - P3    0"}},
        {6, {"P0 - P1    6"}},
        {7, {}},
    };
    for (const Cas& c0 : cas) {
        EffaceLiens(etat);
        etat.NbMin = c0.nbMin;
        etat.Barre = TBarreProgression{100, 1, 0};
        TFenetreFactice f;
        const std::string sortie = Apparie(etat, f);
        EXPECT_EQ(sortie,
                  "P0 - P1\nP0 - P2\nP0 - P3\nP1 - P2\nP1 - P3\nP2 - P3\n"); // every pair, whatever NbMin
        EXPECT_EQ(f.Memo, c0.lignes) << "NbMin " << c0.nbMin;
        EXPECT_EQ(f.NbMemoVersFin, static_cast<int>(c0.lignes.size()));
        EXPECT_EQ(etat.Barre.Position, static_cast<int32_t>(c0.lignes.size()));
        EXPECT_TRUE(etat.Messages.Vide());
    }

    // Another worker appends and does not touch the window; the phase's flush brings its lines.
    etat.NbMin = 0;
    etat.NbProcess = 2;
    EffaceLiens(etat);
    TFenetreFactice f;
    Apparie(etat, f, 1);
    EXPECT_EQ(f.NbMemoVersFin, 0);
    MajMemo(etat, f);
    EXPECT_EQ(f.Memo, (std::vector<std::string>{"P0 - P2    " + std::to_string(n02),
                                                "P1 - P2    " + std::to_string(n12), "P2 - P3    0"}));
}

// A state that would make the workers read or write outside the tables is refused, not matched.
TEST(ApparieCouples, EtatIncoherentRefuse) {
    std::mt19937 g(23);
    TPhotoDesc a = {Aleatoire(g), Aleatoire(g)}, b = {Aleatoire(g)};
    const std::vector<std::function<void(TEtat&)>> corruptions = {
        [](TEtat& e) {
            e.Couples[0] = IKey{1, 0};
        },
        [](TEtat& e) {
            e.Couples[0] = IKey{0, 2};
        },
        [](TEtat& e) { e.IKeys[1].Fin = 7; },
        [](TEtat& e) { e.NbCouples = 2; },
    };
    for (size_t i = 0; i < corruptions.size(); ++i) {
        TEtat etat;
        Remplit(etat, {a, b});
        corruptions[i](etat);
        TFenetreFactice f;
        EXPECT_THROW(Apparie(etat, f), EErreur) << "cas " << i;
        EXPECT_TRUE(etat.Keys[0].Liens.empty()) << "cas " << i;
    }
}

TEST(MajMemo, VideLesMessagesDansLOrdreEtAvanceLaBarre) {
    TEtat etat;
    etat.Barre = TBarreProgression{10, 4, 8};
    etat.Messages.Ajoute("un");
    etat.Messages.Ajoute("deux");
    etat.Messages.Ajoute("trois");
    TFenetreFactice f;
    MajMemo(etat, f);
    EXPECT_EQ(f.Memo, (std::vector<std::string>{"un", "deux", "trois"}));
    EXPECT_TRUE(etat.Messages.Vide());
    EXPECT_EQ(f.NbTraiteEvenements, 1);
    EXPECT_EQ(etat.Barre.Position, 10); // held at the maximum
    ASSERT_EQ(f.Barres.size(), 1u);
    EXPECT_EQ(f.Barres[0].Position, 10);
    etat.Messages.Ajoute("quatre");
    MajMemo(etat, f);
    EXPECT_EQ(f.Memo, (std::vector<std::string>{"un", "deux", "trois", "quatre"}));
}

TEST(ConstruitCouples, OrdreDesLignesEtCasesMarquees) {
    TEtat etat;
    etat.NbPhotos = 4;
    etat.Assemblage.Dimensionne(4);
    etat.Assemblage.Ecrit(2, 3, true);
    etat.Assemblage.Ecrit(0, 2, true);
    etat.Assemblage.Ecrit(0, 1, true);
    etat.Assemblage.Ecrit(3, 1, true); // below the diagonal: not read
    etat.NbCouples = 3;
    ConstruitCouples(etat);
    ASSERT_EQ(etat.Couples.size(), 3u);
    EXPECT_EQ((std::vector<int32_t>{etat.Couples[0].Deb, etat.Couples[0].Fin, etat.Couples[1].Deb,
                                    etat.Couples[1].Fin, etat.Couples[2].Deb, etat.Couples[2].Fin}),
              (std::vector<int32_t>{0, 1, 0, 2, 2, 3}));
    etat.NbCouples = 4;
    EXPECT_THROW(ConstruitCouples(etat), EErreur);
}

// Photograph 0 shares its keypoints with all the others: its keypoints get their first links from
// several workers at once, each list created once, with every worker's slot in it.
TEST(AppariementConcurrent, PremiersLiensSimultanes) {
    std::mt19937 g(11);
    const int nbPhotos = 9;
    std::vector<TPhotoDesc> photos(nbPhotos);
    for (int i = 0; i < 150; ++i) {
        const TDesc d = Aleatoire(g);
        photos[0].push_back(d);
        for (int p = 1; p < nbPhotos; ++p)
            photos[static_cast<size_t>(p)].push_back(Bruite(d, g, 2));
    }
    TEtat etat;
    Remplit(etat, photos);
    const auto attendus = LiensAttendus(etat);
    etat.NbProcess = 8;
    etat.NbMin = 0;
    TFenetreFactice f;
    testing::internal::CaptureStdout();
    PhaseAppariement(etat, f);
    MajMemo(etat, f); // the phase's closing flush
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Liens(etat), attendus);
    size_t liesPartout = 0;
    for (int32_t k = etat.IKeys[0].Deb; k <= etat.IKeys[0].Fin; ++k) {
        const auto& l = etat.Keys[static_cast<size_t>(k)].Liens;
        liesPartout += std::count_if(l.begin(), l.end(), [](int32_t v) { return v >= 0; }) == nbPhotos - 1;
    }
    EXPECT_GT(liesPartout, 100u);
    // Every pair once on standard output and once in the memo.
    EXPECT_EQ(std::count(sortie.begin(), sortie.end(), '\n'), etat.NbCouples);
    EXPECT_EQ(f.Memo.size(), static_cast<size_t>(etat.NbCouples));
    std::vector<std::string> tries = f.Memo;
    std::sort(tries.begin(), tries.end());
    EXPECT_EQ(std::unique(tries.begin(), tries.end()), tries.end());
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Magick++.h>
#include <fcntl.h>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>
#include <tuple>

#include "Decodage.h"
#include "Erreurs.h"
#include "MatchPhoto.h"
#include "NomFichier.h"
#include "OutilsImage.h"

namespace {
// What the function prints on standard output, captured through a file.
std::string Sortie(const std::function<void()>& f) {
    std::fflush(stdout);
    const int sauve = ::dup(1);
    const int fd = ::open("sortie.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::close(fd);
    try {
        f();
    } catch (...) {
        std::fflush(stdout);
        ::dup2(sauve, 1);
        ::close(sauve);
        throw;
    }
    std::fflush(stdout);
    ::dup2(sauve, 1);
    ::close(sauve);
    return LitFichier("sortie.txt");
}

void EcritPhoto(const std::string& nom, const std::vector<uint8_t>& rgba, int l, int h) {
    Magick::InitializeMagick(nullptr);
    Magick::Image m(static_cast<unsigned>(l), static_cast<unsigned>(h), "RGBA", Magick::CharPixel,
                    rgba.data());
    m.quality(95);
    m.write(nom);
}

TPhoto Photo(const std::string& nom, int32_t l, int32_t h) {
    TPhoto p;
    p.Nom = nom;
    p.Largeur = l;
    p.Hauteur = h;
    return p;
}

// The reduced image expected at a factor of 2: the grey of the mean of each 2x2 block, rounded half up.
std::string PgmAttendu(const TImageRGBA& s) {
    const int w = s.Largeur / 2, h = s.Hauteur / 2;
    std::string r = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int m[3];
            for (int c = 0; c < 3; ++c) {
                int somme = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        somme += s.Ligne(2 * y + dy)[4 * (2 * x + dx) + c];
                m[c] = (somme + 2) / 4;
            }
            r += static_cast<char>(ValeurGris(uint8_t(m[0]), uint8_t(m[1]), uint8_t(m[2])));
        }
    return r;
}

using FaitPgm = DossierTemporaire;
using FaitPgmConcurrent = DossierTemporaire;
} // namespace

TEST_F(FaitPgm, EcritPuisReutiliseLImageReduite) {
    std::filesystem::create_directory("vol2");
    EcritPhoto("vol2/IMG_1.JPG", Motif(64, 48, false), 64, 48);
    const TImageRGBA decodee = DecodePhoto("vol2/IMG_1.JPG");
    TPhoto p = Photo("vol2/IMG_1.JPG", 64, 48);

    EXPECT_EQ(Sortie([&] { p.FaitPgm(2, ""); }), "Création IMG_1.pgm\n");
    EXPECT_EQ(p.LargeurReduite, 32);
    EXPECT_EQ(p.HauteurReduite, 24);
    EXPECT_EQ(p.FacteurX, 2.0f);
    EXPECT_EQ(LitFichier("IMG_1.pgm"), PgmAttendu(decodee));
    EXPECT_FALSE(std::filesystem::exists("vol2/IMG_1.pgm"));

    // reused as it stands, without a line, when its pixels fill it exactly
    const std::string precedente = "P5\n# ancien\n32 24\r\n255\n" + std::string(32 * 24, 'a');
    EcritFichier("IMG_1.pgm", precedente);
    TPhoto q = Photo("vol2/IMG_1.JPG", 64, 48);
    EXPECT_EQ(Sortie([&] { q.FaitPgm(2, ""); }), "");
    EXPECT_EQ(LitFichier("IMG_1.pgm"), precedente);
    EXPECT_EQ(q.LargeurReduite, 32);
    EXPECT_EQ(q.FacteurY, 2.0f);

    // another kind of run keeps its own file; another factor rebuilds
    EXPECT_EQ(Sortie([&] { q.FaitPgm(2, "-TA"); }), "Création IMG_1-TA.pgm\n");
    EXPECT_EQ(LitFichier("IMG_1-TA.pgm"), PgmAttendu(decodee));
    EXPECT_EQ(Sortie([&] { q.FaitPgm(8, ""); }), "Création IMG_1.pgm\n");
    EXPECT_EQ(LitFichier("IMG_1.pgm").substr(0, 11), "P5\n8 6\n255\n");
    EXPECT_EQ(LitFichier("IMG_1.pgm").size(), 11u + 8 * 6);

    // a file of that name that is not a reduced image, whose header is cut, or whose pixels are cut (the
    // extractor would refuse it in every run), is rebuilt
    for (const std::string& contenu :
         {std::string("pas une image"), std::string("P5\n32 24\n"), std::string("P5\n32 24 # 255\n"),
          precedente.substr(0, precedente.size() - 1)}) {
        EcritFichier("IMG_1.pgm", contenu);
        EXPECT_EQ(Sortie([&] { q.FaitPgm(2, ""); }), "Création IMG_1.pgm\n") << contenu;
        EXPECT_EQ(LitFichier("IMG_1.pgm"), PgmAttendu(decodee)) << contenu;
    }
}

TEST_F(FaitPgm, FacteurUnDonneUneCopieGrise) {
    const std::vector<uint8_t> motif = Motif(10, 6, true);
    EcritPhoto("a.png", motif, 10, 6);
    TPhoto p = Photo("a.png", 10, 6);
    Sortie([&] { p.FaitPgm(1, ""); });
    std::string attendu = "P5\n10 6\n255\n";
    for (size_t i = 0; i < motif.size(); i += 4)
        attendu += static_cast<char>(ValeurGris(motif[i], motif[i + 1], motif[i + 2]));
    EXPECT_EQ(LitFichier("a.pgm"), attendu);
    EXPECT_EQ(p.FacteurX, 1.0f);
}

TEST_F(FaitPgm, TailleChargeeDifferenteDeLaCamera) {
    // the camera file says 8x6; the image is 4x3 (grown back) or 16x12 (shrunk by 4)
    EcritPhoto("petit.png", Motif(4, 3, false), 4, 3);
    EcritPhoto("grand.png", Motif(16, 12, false), 16, 12);
    for (const char* nom : {"petit.png", "grand.png"}) {
        TPhoto p = Photo(nom, 8, 6);
        Sortie([&] { p.FaitPgm(2, ""); });
        EXPECT_EQ(LitFichier(std::string(nom, std::strlen(nom) - 4) + ".pgm").size(), 11u + 4 * 3) << nom;
    }
}

TEST_F(FaitPgm, Erreurs) {
    TPhoto absente = Photo("vol/absente.jpg", 64, 48);
    std::string sortie;
    try {
        sortie = Sortie([&] { absente.FaitPgm(2, ""); });
        ADD_FAILURE();
    } catch (const EFichier& e) {
        EXPECT_NE(std::string(e.what()).find("vol/absente.jpg"), std::string::npos);
    }
    // The line is printed only once the photograph is being decoded: not for one that cannot be opened
    // or is no image, but for one whose data then proves damaged.
    EXPECT_EQ(LitFichier("sortie.txt"), "");
    EXPECT_FALSE(std::filesystem::exists("absente.pgm"));

    EcritFichier("garbage.jpg", "ni image ni rien");
    TPhoto illisible = Photo("garbage.jpg", 64, 48);
    EXPECT_THROW(Sortie([&] { illisible.FaitPgm(2, ""); }), EFormat);
    EXPECT_EQ(LitFichier("sortie.txt"), "");
    EXPECT_FALSE(std::filesystem::exists("garbage.pgm"));

    EcritPhoto("coupee.jpg", Motif(64, 48, false), 64, 48);
    const std::string jpeg = LitFichier("coupee.jpg");
    EcritFichier("coupee.jpg", jpeg.substr(0, jpeg.size() * 3 / 4));
    TPhoto coupee = Photo("coupee.jpg", 64, 48);
    EXPECT_THROW(Sortie([&] { coupee.FaitPgm(2, ""); }), EFormat);
    EXPECT_EQ(LitFichier("sortie.txt"), "Création coupee.pgm\n");
    EXPECT_FALSE(std::filesystem::exists("coupee.pgm"));
    std::filesystem::remove("coupee.jpg");

    // the reduced image cannot be written: a folder holds its name
    EcritPhoto("b.png", Motif(8, 6, false), 8, 6);
    std::filesystem::create_directory("b.pgm");
    TPhoto b = Photo("b.png", 8, 6);
    try {
        Sortie([&] { b.FaitPgm(2, ""); });
        ADD_FAILURE();
    } catch (const EFichier& e) {
        EXPECT_EQ(e.Fichier, "b.pgm");
    }
    std::filesystem::remove("b.pgm");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()),
              3);

    // factors and sizes that give no reduced image
    TPhoto c = Photo("b.png", 8, 6);
    EXPECT_THROW(c.FaitPgm(0, ""), EFormat);
    EXPECT_THROW(c.FaitPgm(20, ""), EFormat);
}

TEST_F(FaitPgmConcurrent, PlusieursPhotosALaFois) {
    constexpr int N = 6;
    for (int i = 0; i < N; ++i)
        EcritPhoto("p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"), Motif(40 + i, 30, i % 3 == 0), 40 + i,
                   30);
    std::vector<TPhoto> photos;
    for (int i = 0; i < N; ++i)
        photos.push_back(Photo("p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"), 40 + i, 30));
    std::string sortie = Sortie([&] {
        std::vector<std::thread> fils;
        for (auto& p : photos)
            fils.emplace_back([&p] { p.FaitPgm(2, ""); });
        for (auto& f : fils)
            f.join();
    });
    for (int i = 0; i < N; ++i) {
        const std::string nom = "p" + std::to_string(i) + ".pgm";
        EXPECT_NE(sortie.find("Création " + nom + "\n"), std::string::npos);
        const TPhoto& seul = photos[static_cast<size_t>(i)];
        const std::string entete = "P5\n" + std::to_string(seul.LargeurReduite) + " 15\n255\n";
        EXPECT_EQ(LitFichier(nom).size(), entete.size() + static_cast<size_t>(seul.LargeurReduite) * 15u);
    }
    EXPECT_EQ(sortie.size(), N * std::string("Création p0.pgm\n").size());
}

TEST(ReechantillonnageOpenCV, FacteurDeuxEgaleInterArea) {
    std::mt19937 gen(99);
    std::uniform_int_distribution<int> octet(0, 255);
    for (const auto& [l, h] : {std::pair{64, 48}, std::pair{6, 2}, std::pair{202, 34}}) {
        TImageRGBA s = TImageRGBA::Cree(l, h);
        for (size_t i = 0; i < s.NbOctets(); ++i)
            s.Pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : octet(gen));
        cv::Mat source(h, l, CV_8UC4, s.Pixels.get());
        cv::Mat attendu;
        cv::resize(source, attendu, cv::Size(l / 2, h / 2), 0, 0, cv::INTER_AREA);
        for (const bool portables : {true, false}) {
            ForceNoyauxPortables(portables);
            const TImageRGBA r = Reechantillonne(s, l / 2, h / 2);
            ASSERT_EQ(0, std::memcmp(r.Pixels.get(), attendu.data, r.NbOctets())) << l << "x" << h;
        }
    }
    ForceNoyauxPortables(false);
}

namespace {
// A photograph-like picture: smooth shading and noise, so that a JPEG of it has texture everywhere.
std::vector<uint8_t> Texture(int l, int h, uint32_t graine) {
    std::mt19937 gen(graine);
    std::uniform_int_distribution<int> bruit(-40, 40);
    std::vector<uint8_t> p(static_cast<size_t>(l) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < l; ++x) {
            uint8_t* o = &p[(static_cast<size_t>(y) * static_cast<size_t>(l) + static_cast<size_t>(x)) * 4];
            const int base = 128 + static_cast<int>(80 * std::sin(x * 0.05) * std::cos(y * 0.07));
            for (int c = 0; c < 3; ++c)
                o[c] = static_cast<uint8_t>(std::clamp(base + 30 * c - 30 + bruit(gen), 0, 255));
            o[3] = 255;
        }
    return p;
}

enum class TJpeg { Couleur, Progressif, Gris };

void EcritJpeg(const std::string& nom, int l, int h, TJpeg sorte = TJpeg::Couleur) {
    Magick::InitializeMagick(nullptr);
    const std::vector<uint8_t> rgba = Texture(l, h, static_cast<uint32_t>(l * 7919 + h));
    Magick::Image m(static_cast<unsigned>(l), static_cast<unsigned>(h), "RGBA", Magick::CharPixel,
                    rgba.data());
    m.quality(90);
    if (sorte == TJpeg::Progressif)
        m.interlaceType(Magick::LineInterlace);
    if (sorte == TJpeg::Gris)
        m.type(Magick::GrayscaleType);
    m.write(nom);
}

// What the whole-image path gives: the photograph decoded whole, resampled, then turned grey.
std::string PgmImageEntiere(const std::string& nom, int32_t l, int32_t h) {
    const TImageRGBA reduite = Reechantillonne(DecodePhoto(nom), l, h);
    std::string r = "P5\n" + std::to_string(l) + " " + std::to_string(h) + "\n255\n";
    const size_t debut = r.size();
    r.resize(debut + static_cast<size_t>(l) * static_cast<size_t>(h));
    ConvertitEnGris(reduite, reinterpret_cast<uint8_t*>(r.data() + debut));
    return r;
}
} // namespace

// A JPEG is reduced row by row as it is decoded; the bytes are those of the whole-image path for every
// size class (narrower than a block, whole blocks, odd, wide and short, large enough for the 64-bit
// sums), every factor (dividing or not), the rotation codes that exchange width and height (so that one
// axis may shrink while the other grows), camera sizes larger than the photograph, and progressive and
// grey JPEGs.
TEST_F(FaitPgm, JpegParLignesCommeImageEntiere) {
    struct Cas {
        int l, h;               // stored size
        int camL = 0, camH = 0; // camera size, when not the stored one
        TJpeg sorte = TJpeg::Couleur;
        std::vector<int> facteurs = {1, 2, 3, 5, 8};
    };
    const std::vector<Cas> cas = {
        {5, 7},
        {16, 16},
        {37, 23},
        {64, 48, 0, 0, TJpeg::Progressif},
        {250, 9},
        {333, 211},
        {1001, 13, 0, 0, TJpeg::Gris},
        {37, 23, 90, 60, TJpeg::Couleur, {1, 2}},
        {64, 48, 40, 100, TJpeg::Couleur, {1}},
        // totals of weights beyond 2^24: the 64-bit sums
        {4099, 4097, 0, 0, TJpeg::Couleur, {2}},
    };
    for (const Cas& c : cas) {
        const std::string nom = "p" + std::to_string(c.l) + "x" + std::to_string(c.h) + ".jpg";
        EcritJpeg(nom, c.l, c.h, c.sorte);
        for (const int rotation : {0, 2})
            for (const int reduc : c.facteurs)
                for (const bool portables : {false, true}) {
                    if (portables && c.l * c.h > 1000000)
                        continue;
                    ForceNoyauxPortables(portables);
                    TPhoto p = Photo(nom, c.camL ? c.camL : c.l, c.camH ? c.camH : c.h);
                    p.Rotation = rotation;
                    if (rotation == 2)
                        std::swap(p.Largeur, p.Hauteur);
                    SCOPED_TRACE(testing::Message()
                                 << nom << " " << p.Largeur << "x" << p.Hauteur << " rotation " << rotation
                                 << " facteur " << reduc << (portables ? " portables" : ""));
                    std::filesystem::remove(NomFichier(nom, ".pgm", ""));
                    Sortie([&] { p.FaitPgm(reduc, ""); });
                    ASSERT_EQ(LitFichier(NomFichier(nom, ".pgm", "")),
                              PgmImageEntiere(nom, p.LargeurReduite, p.HauteurReduite));
                }
        std::filesystem::remove(nom);
    }
    ForceNoyauxPortables(false);
}

// A photograph whose decoding needs more than the memory there is, even alone, is refused with a message
// naming it, its size and what it needs, before any pixel is decoded: these headers declare 4000 x 3000
// but hold the pixels of 37 x 23, so a decode would have failed on damaged data instead; nothing is
// reserved and no reduced image is written.
TEST_F(FaitPgm, PhotoQuiNeTientPasEnMemoireRefuseeAvantDecodage) {
    std::map<std::string, std::string> fichiers = FichiersDeclarant(4000, 3000);
    // Formats decoded whole need more than 1 Mo whatever the factor: the refusal says so.
    const std::string entier = "\\. Son format est décodé entier, quel que soit le sous-échantillonnage ; "
                               "enregistrée en JPEG, elle serait réduite par bandes\\.";
    for (const auto& [nom, contenu, suite] : {std::tuple{"grande.png", fichiers["png"], entier},
                                              {"grande.jpg", fichiers["jpg"], std::string()},
                                              {"grande.psd", fichiers["psd"], entier}}) {
        SCOPED_TRACE(nom);
        EcritFichier(nom, contenu);
        TBudgetMemoire budget(uint64_t{1} << 20, uint64_t{1} << 20);
        TPhoto p = Photo(nom, 4000, 3000);
        try {
            Sortie([&] { p.FaitPgm(2, "", &budget); });
            ADD_FAILURE();
        } catch (const EFormat& e) {
            EXPECT_THAT(e.what(),
                        testing::MatchesRegex("La photo " + std::string(nom) +
                                              " \\(4000 x 3000 pixels\\) ne tient pas en mémoire : il lui "
                                              "faut [0-9]+ Mo, et 1 Mo seulement sont disponibles" +
                                              suite));
        }
        EXPECT_EQ(budget.Maximum(), 0u);
        EXPECT_EQ(LitFichier("sortie.txt"), ""); // not being reduced: no line
        EXPECT_FALSE(std::filesystem::exists(NomFichier(nom, ".pgm", "")));
    }
}

// Photographs reduced at once reserve what their decoding holds in the budget they share, and never
// hold more than it together: a JPEG little more than its reduced image (it is decoded row by row),
// the others their whole decoded image.
TEST_F(FaitPgmConcurrent, LeBudgetEstRespecte) {
    struct Cas {
        std::string nom;
        int l, h;
    };
    const Cas cas[] = {{"a.png", 900, 600},   {"b.png", 700, 800},   {"c.psd", 800, 600},
                       {"d.jpg", 3000, 2000}, {"e.jpg", 2400, 2400}, {"f.tif", 640, 480}};
    for (const Cas& c : cas) {
        if (c.nom.ends_with(".jpg")) {
            EcritJpeg(c.nom, c.l, c.h);
        } else if (c.nom.ends_with(".psd")) {
            EcritFichier(c.nom, Psd(Texture(c.l, c.h, 5), c.l, c.h, 3, 3, 8, false));
        } else {
            EcritPhoto(c.nom, Texture(c.l, c.h, 5), c.l, c.h);
        }
    }
    // Alone, each reserves what it needs.
    std::vector<uint64_t> besoins;
    std::vector<std::string> seules;
    for (const Cas& c : cas) {
        TBudgetMemoire budget(uint64_t{1} << 40);
        TPhoto p = Photo(c.nom, c.l, c.h);
        Sortie([&] { p.FaitPgm(2, "", &budget); });
        besoins.push_back(budget.Maximum());
        seules.push_back(LitFichier(NomFichier(c.nom, ".pgm", "")));
        std::filesystem::remove(NomFichier(c.nom, ".pgm", ""));
        const uint64_t pixels = static_cast<uint64_t>(c.l) * static_cast<uint64_t>(c.h);
        if (c.nom.ends_with(".jpg")) {
            EXPECT_LT(besoins.back(), pixels) << c.nom; // under one byte per pixel of the photograph
        } else {
            EXPECT_GT(besoins.back(), pixels * (c.nom.ends_with(".psd") ? 4 : 8)) << c.nom;
        }
    }
    // Together, with a budget for about two of them.
    const uint64_t total = *std::max_element(besoins.begin(), besoins.end()) * 2;
    TBudgetMemoire budget(total);
    Sortie([&] {
        std::vector<std::thread> fils;
        for (const Cas& c : cas)
            fils.emplace_back([&budget, &c] {
                TPhoto p = Photo(c.nom, c.l, c.h);
                p.FaitPgm(2, "", &budget);
            });
        for (auto& f : fils)
            f.join();
    });
    EXPECT_LE(budget.Maximum(), total);
    EXPECT_GE(budget.Maximum(), *std::max_element(besoins.begin(), besoins.end()));
    EXPECT_EQ(budget.EnCours(), 0u);
    for (size_t i = 0; i < std::size(cas); ++i)
        EXPECT_EQ(LitFichier(NomFichier(cas[i].nom, ".pgm", "")), seules[i]) << cas[i].nom;

    // What is reserved is given back with the grey bytes, so that it still covers their writing.
    TImageReduite reduite = ReduitEnGris(cas[0].nom, cas[0].l / 2, cas[0].h / 2, &budget);
    EXPECT_EQ(budget.EnCours(), besoins[0]);
    reduite = {};
    EXPECT_EQ(budget.EnCours(), 0u);
}

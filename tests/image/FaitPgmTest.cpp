#include <gtest/gtest.h>

#include <Magick++.h>
#include <fcntl.h>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>

#include "Decodage.h"
#include "Erreurs.h"
#include "MatchPhoto.h"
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
    EXPECT_EQ(LitFichier("sortie.txt"), "Création absente.pgm\n"); // printed before loading
    EXPECT_FALSE(std::filesystem::exists("absente.pgm"));

    EcritFichier("garbage.jpg", "ni image ni rien");
    TPhoto illisible = Photo("garbage.jpg", 64, 48);
    EXPECT_THROW(Sortie([&] { illisible.FaitPgm(2, ""); }), EFormat);
    EXPECT_FALSE(std::filesystem::exists("garbage.pgm"));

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
    TPhoto d = Photo("b.png", 100000, 100000);
    EXPECT_THROW(d.FaitPgm(1, ""), EFormat);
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

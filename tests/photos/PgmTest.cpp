/*
 * Tests writing binary greyscale PGM images and the check that decides whether an existing one can
 * be reused for a given width and height. Each test gets its own temporary folder from the
 * fixture, whose helpers build paths in it, write and read files there and count its entries.
 * Written files are read back byte for byte and then passed to PgmReutilisable. Other cases cover
 * hand-made headers, FIFOs, creation that cannot succeed, writes stopped by a size limit and files
 * left unreadable by their permissions.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "Pgm.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {
class Pgm : public testing::Test {
protected:
    // Tests pass full paths from here to the functions under test, so e.Fichier and the error text
    // can be compared with the same string.
    std::string Chemin(const std::string& nom) const { return dossier / nom; }
    void Ecrit(const std::string& nom, const std::string& contenu) const { dossier.Ecrit(nom, contenu); }
    std::string Lit(const std::string& nom) const { return LitFichier(Chemin(nom)); }
    // Counts every entry of the folder, so a temporary file left beside the target after a write
    // or a failed write would show up.
    size_t NbFichiers() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(dossier.Chemin), fs::directory_iterator()));
    }
    TDossierTemporaire dossier;
};
} // namespace

TEST_F(Pgm, EcritEnteteEtPixelsExactement) {
    const std::vector<uint8_t> pixels = {0, 1, 2, 253, 254, 255};
    EcritPgm(Chemin("a.pgm"), 3, 2, pixels.data());
    // The header is P5, the width and height, and maxval 255, each field ended by one newline,
    // followed by exactly width*height pixel bytes: 11 header bytes and 6 pixels here.
    EXPECT_EQ(Lit("a.pgm"), std::string("P5\n3 2\n255\n") + std::string("\x00\x01\x02\xfd\xfe\xff", 6));
    EXPECT_EQ(NbFichiers(), 1u);
    EXPECT_TRUE(PgmReutilisable(Chemin("a.pgm"), 3, 2));
    // an existing file is replaced
    EcritPgm(Chemin("a.pgm"), 1, 1, pixels.data() + 5);
    // Going from six pixels to one leaves no old bytes behind, so the old file is replaced rather
    // than written over in place.
    EXPECT_EQ(Lit("a.pgm"), std::string("P5\n1 1\n255\n\xff"));
}

TEST_F(Pgm, ReutilisationSelonEntete) {
    const std::string donnees(500 * 400, 'x');
    struct Cas {
        const char* quoi;
        std::string contenu;
        bool reutilise;
    };
    // A file is reused only when its header gives 500 by 400 and exactly 200000 pixel bytes follow
    // it. Fields may be separated by blanks, tabs, CR or LF, and a # comment runs up to the next
    // CR or LF.
    const Cas cas[] = {
        {"propre entête", "P5\n500 400\n255\n" + donnees, true},
        {"commentaire après P5", "P5\n# écrit ailleurs\n500 400\n255\n" + donnees, true},
        {"commentaire collé, fini par CR", "P5#x\r500 400\n255\n" + donnees, true},
        {"CR LF", "P5\r\n500 400\r\n255\r\n" + donnees, true},
        {"tabulations", "P5\t500\t400\t255\t" + donnees, true},
        {"commentaire après la valeur maximale", "P5\n500 400\n255# fin\n" + donnees, true},
        {"CR LF à la fin, sans place pour le LF", "P5\n500 400\n255\r\n" + donnees.substr(1), true},
        // fields that the extractor could not read
        {"virgules", "P5\t500,400\n255\n" + donnees, false},
        {"pas de valeur maximale", "P5\n500 400\n\n" + donnees, false},
        // the pixels must fill the file exactly: a cut file would be refused by the extractor every run
        {"données coupées", "P5\n500 400\n255\n" + donnees.substr(0, 10), false},
        {"un octet de moins", "P5\n500 400\n255\n" + donnees.substr(1), false},
        {"un octet de trop", "P5\n500 400\n255\n" + donnees + "x", false},
        {"rien après l'entête", "P5\n500 400\n255\n", false},
        {"autre largeur", "P5\n501 400\n255\n" + donnees, false},
        {"autre hauteur", "P5\n500 401\n255\n" + donnees, false},
        {"entête coupé après la hauteur", "P5\n500 400\n", false},
        {"entête coupé dans la hauteur", "P5\n500 40", false},
        {"commentaire jusqu'à la fin", "P5\n500 400 # 255\n", false},
        {"P5 seul", "P5", false},
        {"pas P5", "P6\n500 400\n255\n", false},
        {"texte quelconque", "bonjour\n", false},
        {"vide", "", false},
        {"largeur non numérique", "P5\nabc 400\n255\n", false},
        {"hauteur non numérique", "P5\n500 4x0\n255\n", false},
        {"pas de hauteur", "P5\n500\n\n\n", false},
        {"séparateurs sans champ", "P5\n\n\n\n", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        Ecrit("b.pgm", c.contenu);
        // In the case with CR LF after 255, the CR alone ends the header and the LF counts as the
        // first pixel. That is why one byte of data is dropped and the total stays at 200000.
        EXPECT_EQ(PgmReutilisable(Chemin("b.pgm"), 500, 400), c.reutilise);
    }
    // A missing file answers false; it does not throw.
    EXPECT_FALSE(PgmReutilisable(Chemin("absent.pgm"), 500, 400));
    // a header whose scan never meets a third separator ends at a bound, not at the end of memory
    Ecrit("long.pgm", "P5\n" + std::string(1 << 20, '7'));
    // A megabyte of digits with no separator after P5 must still be refused.
    EXPECT_FALSE(PgmReutilisable(Chemin("long.pgm"), 500, 400));
}

#if !LIGAPT_WINDOWS
// A FIFO with a writer that never writes: reading it would wait for ever.
TEST_F(Pgm, UnTubeNEstPasReutilise) {
    ASSERT_EQ(::mkfifo(Chemin("t.pgm").c_str(), 0600), 0);
    // Opening the FIFO read-write keeps a writer on it, so a reader would block instead of seeing
    // end of file.
    const int ecrivain = ::open(Chemin("t.pgm").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(ecrivain, 0);
    EXPECT_FALSE(PgmReutilisable(Chemin("t.pgm"), 3, 2));
    ::close(ecrivain);
}
#endif

TEST_F(Pgm, EchecDeCreationNommeLeFichier) {
    const uint8_t pixel = 9;
    Ecrit("fichier", "x");
    // One path has a missing folder; in the other, a regular file stands where a folder should be.
    for (const std::string& nom : {Chemin("absent/c.pgm"), Chemin("fichier/c.pgm")}) {
        try {
            EcritPgm(nom, 1, 1, &pixel);
            ADD_FAILURE() << nom;
        } catch (const EFichier& e) {
            EXPECT_EQ(e.Fichier, nom);
            EXPECT_NE(std::string(e.what()).find(nom), std::string::npos);
        }
    }
}

#if !LIGAPT_WINDOWS
TEST_F(Pgm, EcritureInterrompueNeLaissePasDeFichier) {
    // a file size limit makes writes fail part-way, as a full disk does
    Ecrit("d.pgm", "ancien");
    std::vector<uint8_t> pixels(1000 * 1000, 7);
    rlimit ancienne{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &ancienne), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of ending the test process.
    auto ancienSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limite = ancienne;
    // The limit is 64 KiB, against about a megabyte of pixels, so the write stops part-way.
    limite.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    bool echec = false;
    try {
        EcritPgm(Chemin("d.pgm"), 1000, 1000, pixels.data());
    } catch (const EFichier& e) {
        echec = true;
        EXPECT_EQ(e.Fichier, Chemin("d.pgm"));
    }
    setrlimit(RLIMIT_FSIZE, &ancienne);
    std::signal(SIGXFSZ, ancienSignal);
    EXPECT_TRUE(echec);
    EXPECT_EQ(Lit("d.pgm"), "ancien");
    // The old content is still there and no other file remains, so the image is written aside and
    // only takes the name once it is complete.
    EXPECT_EQ(NbFichiers(), 1u);
}
#endif

#if !LIGAPT_WINDOWS
// The extractor reads the reduced image back: one left unreadable (mode 000) by an earlier hand is
// rewritten readable and writable by its owner, its other bits kept.
TEST_F(Pgm, ImageReecriteLisibleParSonProprietaire) {
    const uint8_t pixel = 7;
    Ecrit("a.pgm", "P5\n2 2\n255\nxxxx");
    fs::permissions(Chemin("a.pgm"), fs::perms(0000));
    EcritPgm(Chemin("a.pgm"), 1, 1, &pixel);
    // Starting from mode 000, the owner read and write bits are added and the other bits, all
    // clear here, stay as they were.
    EXPECT_EQ(fs::status(Chemin("a.pgm")).permissions(), fs::perms(0600));
    EXPECT_TRUE(PgmReutilisable(Chemin("a.pgm"), 1, 1));
}
#endif

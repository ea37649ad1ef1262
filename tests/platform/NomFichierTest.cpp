/*
 * Checks the file name helpers: deriving an output name from a source path by dropping its folder
 * and last extension and adding a suffix and ending, and changing, reading or dropping an
 * extension or taking the folder part.
 */
#include <gtest/gtest.h>

#include "NomFichier.h"

struct CasNom {
    const char* nom;
    const char* suffixe;
    const char* ext;
    const char* attendu;
};

// Both separators end the folder, a dot in a folder name is no extension, and only the last dot of
// the name goes: IMG.0001.jpg with -TA and .pgm gives IMG.0001-TA.pgm.
TEST(NomFichier, NomDeriveSansDossierNiExtension) {
    const CasNom cas[] = {
        {"photos/IMG_1.jpg", "", ".pgm", "IMG_1.pgm"},
        {"/mnt/disk/IMG_1.jpg", "", ".pgm", "IMG_1.pgm"},
        {"photos\\IMG_1.jpg", "", ".pgm", "IMG_1.pgm"},
        {"IMG_1", "", ".pgm", "IMG_1.pgm"},
        {"photos.old/IMG_1", "", ".pgm", "IMG_1.pgm"},
        {".jpg", "", ".pgm", ".pgm"},
        {".jpg", "-TA", ".pgm", "-TA.pgm"},
        {"IMG.0001.jpg", "", ".pgm", "IMG.0001.pgm"},
        {"IMG.0001.jpg", "-TA", ".pgm", "IMG.0001-TA.pgm"},
        {"IMG_0001.JPG", "-TA", ".key", "IMG_0001-TA.key"},
        {"/data/bloc.cvn", "", "-match.cvn", "bloc-match.cvn"},
        {"/data/bloc.cvn", "-TA", "-match.cvn", "bloc-TA-match.cvn"},
        {"bloc", "", "-match.txt", "bloc-match.txt"},
        {"chantier.2024.cvn", "", "-match.cvn", "chantier.2024-match.cvn"},
        {"chantier.2024.cvn", "-TA", "-match.cvn", "chantier.2024-TA-match.cvn"},
    };
    // The call takes the ending before the suffix, the other order from CasNom's fields.
    for (const auto& c : cas)
        EXPECT_EQ(NomFichier(c.nom, c.ext, c.suffixe), c.attendu) << c.nom << " " << c.suffixe;
}

TEST(NomFichier, ExtensionEtNomDuTableau) {
    EXPECT_EQ(ChangeExtension("/data/bloc.cvn", ".tas"), "/data/bloc.tas");
    EXPECT_EQ(ChangeExtension("bloc", ".tas"), "bloc.tas");
    EXPECT_EQ(ChangeExtension("chantier.2024.cvn", ".tas"), "chantier.2024.tas");
    EXPECT_EQ(ChangeExtension("dossier.v2/bloc", ".tas"), "dossier.v2/bloc.tas");
    EXPECT_EQ(ExtensionDe("photos/IMG.01.jpg"), ".jpg");
    EXPECT_EQ(SansExtension("photos/IMG.01.jpg"), "photos/IMG.01");
    // A backslash ends the folder here too, so the dot in a.b is no extension.
    EXPECT_EQ(ExtensionDe("a.b\\IMG"), "");
    EXPECT_EQ(PartieDossier("/usr/bin/ligapt"), "/usr/bin");
    EXPECT_EQ(PartieDossier("ligapt"), "");
}

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <fcntl.h>

#include "DossierTemporaire.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include "TubeSansEcrivain.h"
#endif

// Reads and writes at a position move every byte asked for; a read stops short only at the end of the
// file, and the descriptor's own reads are not disturbed by them.
TEST(Systeme, LecturesEtEcrituresAUnePosition) {
    TDossierTemporaire d;
    const std::string nom = d.Ecrit("f.bin", "0123456789");
    const int fd = OuvreDescripteur(nom, O_RDWR);
    ASSERT_GE(fd, 0);

    EXPECT_EQ(EcritDescripteurA(fd, "abc", 3, 4), 3);
    EXPECT_EQ(EcritDescripteurA(fd, "XY", 2, 12), 2); // past the end: the gap reads as zeros
    EXPECT_EQ(EcritDescripteurA(fd, "", 0, 0), 0);
    char tampon[32] = {};
    EXPECT_EQ(LitDescripteurA(fd, tampon, 4, 3), 4);
    EXPECT_EQ(std::string(tampon, 4), "3abc");
    EXPECT_EQ(LitDescripteurA(fd, tampon, sizeof tampon, 8), 6);
    EXPECT_EQ(std::string(tampon, 6), std::string("89\0\0XY", 6));
    EXPECT_EQ(LitDescripteurA(fd, tampon, 4, 14), 0);

    TEtatFichier etat;
    ASSERT_TRUE(EtatDescripteur(fd, etat));
    EXPECT_EQ(etat.Taille, 14);
    EXPECT_TRUE(etat.Regulier);
    EXPECT_FALSE(etat.Dossier);
    EXPECT_EQ(FermeDescripteur(fd), 0);

    const int lecture = OuvreDescripteur(nom, O_RDONLY);
    ASSERT_GE(lecture, 0);
    EXPECT_EQ(LitDescripteur(lecture, tampon, 5), 5);
    EXPECT_EQ(std::string(tampon, 5), "0123a");
    EXPECT_EQ(LitDescripteur(lecture, tampon, sizeof tampon), 9);
    EXPECT_EQ(LitDescripteur(lecture, tampon, sizeof tampon), 0);
    FermeDescripteur(lecture);
}

// A call that fails before moving anything gives -1 with errno set.
TEST(Systeme, EchecsRendusParErrno) {
    TDossierTemporaire d;
    const int fd = OuvreDescripteur(d.Ecrit("f.bin", "0123"), O_RDONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(EcritDescripteurA(fd, "ab", 2, 0), -1); // opened for reading only
    EXPECT_NE(errno, 0);
    FermeDescripteur(fd);

    EXPECT_EQ(OuvreDescripteur(d / "absent", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
#if !LIGAPT_WINDOWS
    char tampon[4];
    EXPECT_EQ(LitDescripteur(-1, tampon, sizeof tampon), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(LitDescripteurA(-1, tampon, sizeof tampon, 0), -1);
    EXPECT_EQ(errno, EBADF);

    // A full disk is a failure, not a short write: the full device, where the system lets us make it.
    if (CreePeripherique(d / "plein", 1, 7)) {
        const int plein = OuvreDescripteur(d / "plein", O_WRONLY);
        ASSERT_GE(plein, 0);
        errno = 0;
        EXPECT_EQ(EcritDescripteurA(plein, "ab", 2, 0), -1);
        EXPECT_EQ(errno, ENOSPC);
        FermeDescripteur(plein);
    }
#endif
}

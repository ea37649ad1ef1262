#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "FichierSortie.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

void Remplace(const std::string& nom, const std::string& contenu) {
    TFichierAtomique f(nom);
    f.Ecrit(contenu);
    f.Valide();
}

} // namespace

// A replacement that fails leaves the old file as it was and no temporary file, and names the file.
TEST(FichierAtomique, EchecLaisseLAncienFichier) {
    TDossierTemporaire d;
    // The rename fails: a folder stands where the file goes.
    fs::create_directory(d.Chemin / "dossier");
    try {
        Remplace(d / "dossier", "nouveau");
        ADD_FAILURE() << "remplacement d'un dossier";
    } catch (const EFichier& e) {
        EXPECT_EQ(e.Fichier, d / "dossier");
        EXPECT_NE(std::string(e.what()).find(d / "dossier"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_directory(d.Chemin / "dossier"));

    // Abandoned before Valide().
    d.Ecrit("a.txt", "ancien");
    {
        TFichierAtomique f(d / "a.txt");
        f.Ecrit("nouveau");
    }
    EXPECT_EQ(LitFichier(d / "a.txt"), "ancien");
    EXPECT_EQ(Contenu(d.Chemin), (std::set<std::string>{"dossier", "a.txt"}));
}

#if !LIGAPT_WINDOWS

// The new file has the permission bits of the one it replaces, whatever the umask; a new file gets the
// usual default.
TEST(FichierAtomique, GardeLesPermissions) {
    TDossierTemporaire d;
    const mode_t ancienMasque = ::umask(027);
    for (const fs::perms avant :
         {fs::perms(0600), fs::perms(0640), fs::perms(0664), fs::perms(0400), fs::perms(0777)}) {
        SCOPED_TRACE(static_cast<int>(avant));
        const std::string nom = d.Ecrit("f.txt", "ancien");
        fs::permissions(nom, avant);
        Remplace(nom, "nouveau");
        EXPECT_EQ(LitFichier(nom), "nouveau");
        EXPECT_EQ(fs::status(nom).permissions(), avant);
    }
    Remplace(d / "neuf.txt", "x");
    EXPECT_EQ(fs::status(d / "neuf.txt").permissions(), fs::perms(0640));
    ::umask(ancienMasque);
    EXPECT_EQ(Contenu(d.Chemin), (std::set<std::string>{"f.txt", "neuf.txt"}));
}

// Written through a symbolic link, absolute or relative, or a chain of them: the link stays and the file
// it points to gets the new content, with its permissions, the temporary file beside it.
TEST(FichierAtomique, RemplaceLaCibleDUnLien) {
    TDossierTemporaire d;
    fs::create_directories(d.Chemin / "sorties");
    fs::create_directories(d.Chemin / "cibles");
    const std::string cible = d.Ecrit("cibles/vrai.cvn", "ancien");
    fs::permissions(cible, fs::perms(0600));
    struct Cas {
        const char* lien;
        std::string vers;
    };
    const Cas cas[] = {
        {"sorties/relatif.cvn", "../cibles/vrai.cvn"},
        {"sorties/absolu.cvn", cible},
        {"sorties/chaine.cvn", "relatif.cvn"},
    };
    for (const Cas& c : cas)
        fs::create_symlink(c.vers, d.Chemin / c.lien);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.lien);
        Remplace(d / c.lien, std::string("par ") + c.lien);
        EXPECT_TRUE(fs::is_symlink(d.Chemin / c.lien));
        EXPECT_EQ(fs::read_symlink(d.Chemin / c.lien).string(), c.vers);
        EXPECT_EQ(LitFichier(cible), std::string("par ") + c.lien);
        EXPECT_EQ(fs::status(cible).permissions(), fs::perms(0600));
    }
    EXPECT_EQ(Contenu(d.Chemin / "cibles"), std::set<std::string>{"vrai.cvn"});

    // A link to a file not there yet: the file is created where it points.
    fs::create_symlink("../cibles/nouveau.cvn", d.Chemin / "sorties" / "pendant.cvn");
    Remplace(d / "sorties/pendant.cvn", "cree");
    EXPECT_TRUE(fs::is_symlink(d.Chemin / "sorties" / "pendant.cvn"));
    EXPECT_EQ(LitFichier(d / "cibles/nouveau.cvn"), "cree");

    // Links in a loop: refused, naming the file, nothing written.
    fs::create_symlink("boucle2", d.Chemin / "sorties" / "boucle1");
    fs::create_symlink("boucle1", d.Chemin / "sorties" / "boucle2");
    try {
        Remplace(d / "sorties/boucle1", "x");
        ADD_FAILURE() << "boucle de liens acceptée";
    } catch (const EFichier& e) {
        EXPECT_EQ(e.Fichier, d / "sorties/boucle1");
    }
    EXPECT_EQ(Contenu(d.Chemin / "sorties"), (std::set<std::string>{"relatif.cvn", "absolu.cvn", "chaine.cvn",
                                                                    "pendant.cvn", "boucle1", "boucle2"}));
}

// A write that fails part-way (here past the file-size limit, as on a full disk), through a link to a
// 600 file: reported naming the file; the link, the old content and its permissions stay; no temporary.
TEST(FichierAtomique, EcritureInterrompueGardeLAncienFichier) {
    TDossierTemporaire d;
    const std::string cible = d.Ecrit("cible.txt", "ancien");
    fs::permissions(cible, fs::perms(0600));
    fs::create_symlink("cible.txt", d.Chemin / "lien.txt");
    IgnoreLimiteTailleFichier();
    rlimit ancienne{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &ancienne), 0);
    rlimit limite = ancienne;
    limite.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
    std::string message;
    try {
        Remplace(d / "lien.txt", std::string(1 << 20, 'n'));
    } catch (const EFichier& e) {
        EXPECT_EQ(e.Fichier, d / "lien.txt");
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &ancienne);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_NE(message.find("Erreur d'écriture dans le fichier " + d / "lien.txt"), std::string::npos)
        << message;
    EXPECT_TRUE(fs::is_symlink(d.Chemin / "lien.txt"));
    EXPECT_EQ(LitFichier(cible), "ancien");
    EXPECT_EQ(fs::status(cible).permissions(), fs::perms(0600));
    EXPECT_EQ(Contenu(d.Chemin), (std::set<std::string>{"cible.txt", "lien.txt"}));
}

#endif

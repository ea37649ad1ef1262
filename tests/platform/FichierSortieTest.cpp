#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "FichierSortie.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TubeSansEcrivain.h"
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

#if !LIGAPT_WINDOWS

// A link is followed only to a regular file or to nothing: one that leads to a pipe, a device or a folder,
// in the folder written to or out of it, is refused naming the link and where it leads, and what is there
// stays as it was; so does the link. The report, written in place, is refused likewise, and so is a pipe
// under its own name, without waiting for a reader.
TEST(FichierAtomique, UnLienNeMeneQuAUnFichierOrdinaire) {
    TDossierTemporaire d;
    fs::create_directories(d.Chemin / "projet");
    fs::create_directories(d.Chemin / "ailleurs/dossier");
    ASSERT_TRUE(CreeTube(d / "ailleurs/tube"));
    ASSERT_TRUE(CreeTube(d / "projet/tube_ici"));
    std::vector<std::pair<std::string, std::string>> cas = {
        {"projet/vue-TA.pgm", "../ailleurs/tube"},
        {"projet/vue.key", "tube_ici"},
        {"projet/chaine.cvn", "vue-TA.pgm"}, // through another link
        {"projet/dossier.tas", d / "ailleurs/dossier"},
    };
    const bool peripherique = CreePeripherique(d / "ailleurs/zero", 1, 5);
    if (peripherique)
        cas.emplace_back("projet/vue-match.cvn", "../ailleurs/zero");
    for (const auto& [lien, vers] : cas)
        fs::create_symlink(vers, d.Chemin / lien);

    for (const auto& [lien, vers] : cas) {
        SCOPED_TRACE(lien);
        try {
            Remplace(d / lien, "nouveau");
            ADD_FAILURE() << "écrit à travers le lien";
        } catch (const EFichier& e) {
            EXPECT_EQ(e.Fichier, d / lien);
            EXPECT_NE(std::string(e.what()).find("n'est pas un fichier ordinaire"), std::string::npos)
                << e.what();
        }
        SansAttendreLeTube(d / "ailleurs/tube", [&] {
            TFichierSortie rapport;
            EXPECT_THROW(rapport.Cree(d / lien), EFichier);
        });
        EXPECT_EQ(fs::read_symlink(d.Chemin / lien).string(), vers);
    }
    EXPECT_TRUE(fs::is_fifo(d.Chemin / "ailleurs/tube"));
    EXPECT_TRUE(fs::is_fifo(d.Chemin / "projet/tube_ici"));
    EXPECT_TRUE(fs::is_directory(d.Chemin / "ailleurs/dossier"));
    if (peripherique) {
        EXPECT_TRUE(fs::is_character_file(d.Chemin / "ailleurs/zero"));
    }
    std::set<std::string> attendus = {"tube", "dossier"};
    if (peripherique)
        attendus.insert("zero");
    EXPECT_EQ(Contenu(d.Chemin / "ailleurs"), attendus);

    // The report under the name of a pipe, no link: refused without waiting for a reader.
    SansAttendreLeTube(d / "projet/tube_ici", [&] {
        TFichierSortie rapport;
        try {
            rapport.Cree(d / "projet/tube_ici");
            ADD_FAILURE() << "rapport ouvert sur un tube";
        } catch (const EFichier& e) {
            EXPECT_EQ(e.Fichier, d / "projet/tube_ici");
        }
    });
    EXPECT_TRUE(fs::is_fifo(d.Chemin / "projet/tube_ici"));
}

// Links are followed as far as the system's own opening follows them: a chain of 40 is written through,
// one of 41 is refused, as open() does.
TEST(FichierAtomique, ChaineDeLiensSuivieCommeParLeSysteme) {
    TDossierTemporaire d;
    const std::string cible = d.Ecrit("cible.txt", "ancien");
    // lien0 -> cible.txt, lienN -> lien(N-1): lienN leads to the file through N + 1 links.
    for (int i = 0; i <= 40; ++i)
        fs::create_symlink(i == 0 ? "cible.txt" : "lien" + std::to_string(i - 1),
                           d.Chemin / ("lien" + std::to_string(i)));
    const int fd = ::open((d / "lien39").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "le système suit 40 liens";
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(::open((d / "lien40").c_str(), O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ELOOP);

    Remplace(d / "lien39", "par 40 liens");
    EXPECT_EQ(LitFichier(cible), "par 40 liens");
    EXPECT_TRUE(fs::is_symlink(d.Chemin / "lien39"));
    EXPECT_THROW(Remplace(d / "lien40", "par 41 liens"), EFichier);
    EXPECT_EQ(LitFichier(cible), "par 40 liens");
}

// Any name the system accepts can be replaced, the longest included: the temporary name does not grow
// with it. Nothing is left beside the file.
TEST(FichierAtomique, NomsLongs) {
    TDossierTemporaire d;
    const long maxi = ::pathconf(d.Chemin.c_str(), _PC_NAME_MAX);
    ASSERT_GT(maxi, 16);
    for (const size_t longueur : {size_t{244}, static_cast<size_t>(maxi)}) {
        SCOPED_TRACE(longueur);
        // Multi-byte characters across the place where the temporary name is cut.
        std::string nom = "é" + std::string(longueur - 6, 'v') + ".pgm";
        ASSERT_EQ(nom.size(), longueur);
        Remplace(d / nom, "premier");
        Remplace(d / nom, "second");
        EXPECT_EQ(LitFichier(d / nom), "second");
        EXPECT_EQ(Contenu(d.Chemin), std::set<std::string>{nom});
        fs::remove(d.Chemin / nom);
    }
}

// Files the program reads back itself keep their bits but always give their owner read and write: a
// reduced image left unreadable would otherwise stay so at every run, and the extractor fail on it.
TEST(FichierAtomique, DroitsDuProprietaireAjoutesSurDemande) {
    TDossierTemporaire d;
    const mode_t ancienMasque = ::umask(022);
    const struct {
        fs::perms avant;
        TDroitsRemplacement droits;
        fs::perms apres;
    } cas[] = {
        {fs::perms(0000), TDroitsRemplacement::ProprietaireLitEtEcrit, fs::perms(0600)},
        {fs::perms(0444), TDroitsRemplacement::ProprietaireLitEtEcrit, fs::perms(0644)},
        {fs::perms(0040), TDroitsRemplacement::ProprietaireLitEtEcrit, fs::perms(0640)},
        {fs::perms(0755), TDroitsRemplacement::ProprietaireLitEtEcrit, fs::perms(0755)},
        {fs::perms(0000), TDroitsRemplacement::Gardes, fs::perms(0000)},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(static_cast<int>(c.avant));
        const std::string nom = d.Ecrit("f.pgm", "ancien");
        fs::permissions(nom, c.avant);
        TFichierAtomique f(nom, c.droits);
        f.Ecrit("nouveau");
        f.Valide();
        EXPECT_EQ(fs::status(nom).permissions(), c.apres);
        fs::remove(nom);
    }
    ::umask(ancienMasque);
}

#endif

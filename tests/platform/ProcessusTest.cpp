#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "Erreurs.h"
#include "Processus.h"

namespace {

std::string Contenu(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct DossierTemporaire {
    DossierTemporaire() {
        std::string modele = (std::filesystem::temp_directory_path() / "processus-XXXXXX").string();
        Chemin = ::mkdtemp(modele.data());
    }
    ~DossierTemporaire() { std::filesystem::remove_all(Chemin); }
    std::string Chemin;
};

} // namespace

TEST(Processus, StatutDeSortieOuSignalNegatif) {
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "exit 0"}), 0);
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "exit 255"}), 255);
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "kill -9 $$"}), -9);
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "kill -TERM $$"}), -15);
}

TEST(Processus, ProgrammeAbsentOuNonExecutable) {
    DossierTemporaire d;
    const std::string absent = d.Chemin + "/pas là";
    const std::string texte = d.Chemin + "/texte";
    std::ofstream(texte) << "pas un programme\n";
    for (const std::string& programme : {absent, texte}) {
        try {
            ExecuteEtAttend(programme, {});
            FAIL() << programme;
        } catch (const ESysteme& e) {
            EXPECT_EQ(e.Code, -1);
            EXPECT_NE(std::string(e.what()).find(programme), std::string::npos) << e.what();
        }
    }
}

// Arguments reach the program verbatim (no shell in between), with the caller's environment and current
// directory; descriptors other than the standard streams do not.
TEST(Processus, ArgumentsEnvironnementDossierHerites) {
    DossierTemporaire d;
    const auto ancien = std::filesystem::current_path();
    std::filesystem::current_path(d.Chemin);
    ::setenv("LIGAPT_ESSAI_PROCESSUS", "valeur héritée", 1);
    const int fd = ::open("fuite", O_WRONLY | O_CREAT, 0644); // deliberately without close-on-exec
    ASSERT_GE(fd, 0);
    const std::string script =
        "printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" \"$LIGAPT_ESSAI_PROCESSUS\" \"$(pwd)\" > sortie;"
        "if [ -e /proc/self/fd/" +
        std::to_string(fd) + " ]; then echo herite >> sortie; fi";
    const int statut = ExecuteEtAttend("/bin/sh", {"-c", script, "sh", "a b  'c'", "", "$HOME;*"});
    ::close(fd);
    std::filesystem::current_path(ancien);
    ::unsetenv("LIGAPT_ESSAI_PROCESSUS");
    EXPECT_EQ(statut, 0);
    EXPECT_EQ(Contenu(d.Chemin + "/sortie"), "3\na b  'c'\n\n$HOME;*\nvaleur héritée\n" +
                                                 std::filesystem::canonical(d.Chemin).string() + "\n");
}

TEST(ProcessusConcurrent, ChaqueFilRecoitSonStatut) {
    constexpr int nbFils = 8;
    constexpr int parFil = 6;
    int erreurs[nbFils] = {};
    std::vector<std::thread> fils;
    for (int t = 0; t < nbFils; ++t)
        fils.emplace_back([t, &erreurs] {
            for (int k = 0; k < parFil; ++k) {
                const int attendu = 10 * t + k;
                if (ExecuteEtAttend("/bin/sh", {"-c", "exit " + std::to_string(attendu)}) != attendu)
                    ++erreurs[t];
            }
        });
    for (auto& f : fils)
        f.join();
    for (int t = 0; t < nbFils; ++t)
        EXPECT_EQ(erreurs[t], 0) << "fil " << t;
}

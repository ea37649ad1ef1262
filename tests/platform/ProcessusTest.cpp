#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "Processus.h"
#include "ProgrammeEssai.h"
#include "Systeme.h"

#if LIGAPT_WINDOWS
#include "SystemeWindows.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// The quoting rules hold on every system: the Windows build's command line is built from them.
TEST(LigneCommande, GuillemetsEtBarresObliquesInverses) {
    struct Cas {
        std::vector<std::string> arguments;
        const char* attendu;
    };
    const Cas cas[] = {
        {{"C:\\projet\\ma photo.pgm"}, R"("C:\sift\Siftpp_kwz.exe" "C:\projet\ma photo.pgm")"},
        {{}, R"("C:\sift\Siftpp_kwz.exe")"},
        {{""}, R"("C:\sift\Siftpp_kwz.exe" "")"},
        {{"a\"b"}, R"("C:\sift\Siftpp_kwz.exe" "a\"b")"},
        // Backslashes count only before a quote, the one written or the closing one.
        {{"a\\\\b", "a\\\"b", "C:\\dossier\\"}, R"("C:\sift\Siftpp_kwz.exe" "a\\b" "a\\\"b" "C:\dossier\\")"},
        {{"\"\"", " "}, R"("C:\sift\Siftpp_kwz.exe" "\"\"" " ")"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(LigneCommandeWindows("C:\\sift\\Siftpp_kwz.exe", c.arguments), c.attendu);
}

namespace {

// The lines of the test program's journal.
std::vector<std::string> Lignes(const std::string& nom) {
    std::vector<std::string> lignes;
    std::istringstream flux(LitFichier(nom));
    for (std::string l; std::getline(flux, l);)
        lignes.push_back(l);
    return lignes;
}

// A scratch folder made current, with the test program's journal in it; the environment is restored.
class ProcessusEssai : public ::testing::Test {
protected:
    void SetUp() override {
        Ancien = fs::current_path();
        fs::current_path(Dossier.Chemin);
        Journal = (Dossier.Chemin / "journal").string();
        DefinitVariable("LIGAPT_ESSAI_JOURNAL", Journal);
    }
    void TearDown() override {
        DefinitVariable("LIGAPT_ESSAI_JOURNAL", "");
        DefinitVariable("LIGAPT_ESSAI_VARIABLE", "");
        fs::current_path(Ancien);
    }
    TDossierTemporaire Dossier;
    fs::path Ancien;
    std::string Journal;
};

} // namespace

// Arguments reach the program verbatim, quotes, backslashes and blanks included, with the caller's
// environment and current directory; in the Windows build its command line is the quoted one.
TEST_F(ProcessusEssai, ArgumentsEnvironnementDossierHerites) {
    DefinitVariable("LIGAPT_ESSAI_VARIABLE", "valeur heritee");
    const std::vector<std::string> arguments = {"a b  'c'",      "",         "$HOME;*", "a\"b",
                                                "C:\\dossier\\", "x\\\\\"y", "\"",      "fin\\"};
    EXPECT_EQ(ExecuteEtAttend(CheminProgrammeEssai, arguments), 0);
    std::vector<std::string> attendu = {"debut", std::to_string(arguments.size())};
    attendu.insert(attendu.end(), arguments.begin(), arguments.end());
    attendu.push_back(fs::current_path().string());
    attendu.push_back("valeur heritee");
    if (BuildWindows)
        attendu.push_back(LigneCommandeWindows(CheminProgrammeEssai, arguments));
    EXPECT_EQ(Lignes(Journal), attendu);
}

TEST_F(ProcessusEssai, StatutDeSortieRendu) {
    for (const int statut : {0, 1, 3, 127, 255})
        EXPECT_EQ(ExecuteEtAttend(CheminProgrammeEssai, {"statut=" + std::to_string(statut)}), statut);
    // Windows keeps the whole exit code.
    if (BuildWindows) {
        EXPECT_EQ(ExecuteEtAttend(CheminProgrammeEssai, {"statut=1000"}), 1000);
    }
}

// The program's standard error still reaches ours, whole; its last non-empty line comes back, bounded and
// without control characters, however much it writes.
TEST_F(ProcessusEssai, DerniereLigneDeLaSortieDErreur) {
    struct Cas {
        const char* quoi;
        std::string texte;
        long bavard; // bytes "x" written before the text
        std::string attendu;
    };
    const std::string longue(TailleFinErreur, 'x');
    const Cas cas[] = {
        {"rien", "", 0, ""},
        {"lignes vides à la fin", "premiere\r\nSiftpp_kwz : disque plein \n\n \t\r\n", 0,
         "Siftpp_kwz : disque plein"},
        {"sans fin de ligne", "a\nb", 0, "b"},
        {"caractères de contrôle", std::string("\x01") + "a\x01" + "b\tc\x7f\n", 0, "a b c"},
        {"après un long flot", "\nfin\n", 1000000, "fin"},
        {"ligne démesurée", "\r\n", 100000, longue},
        {"fins de ligne en masse après elle", "\r\n" + std::string(20000, '\n'), 100000, longue},
        // Cut inside a two-byte character: the line begins after it.
        {"caractère coupé", "\xc3\xa9" + std::string(TailleFinErreur - 1, 'y') + "\n", 0,
         std::string(TailleFinErreur - 1, 'y')},
    };
    // Linux also waits without a pidfd where the system has none.
    for (const bool sansPidfd : {false, true}) {
        if (sansPidfd && BuildWindows)
            break;
        ForceAttenteSansPidfd(sansPidfd);
        for (const Cas& c : cas) {
            SCOPED_TRACE(c.quoi);
            SCOPED_TRACE(sansPidfd ? "sans pidfd" : "");
            DefinitVariable("LIGAPT_ESSAI_ERREUR", c.texte);
            std::string ligne = "avant";
            testing::internal::CaptureStderr();
            const int statut =
                ExecuteEtAttend(CheminProgrammeEssai, {"bavard=" + std::to_string(c.bavard)}, ligne);
            const std::string transmis = testing::internal::GetCapturedStderr();
            EXPECT_EQ(statut, 0);
            EXPECT_EQ(ligne, c.attendu);
            EXPECT_EQ(transmis, std::string(static_cast<size_t>(c.bavard), 'x') + c.texte);
        }
    }
    ForceAttenteSansPidfd(false);
    DefinitVariable("LIGAPT_ESSAI_ERREUR", "");
}

#if LIGAPT_WINDOWS

// What CommandLineToArgvW reads back from the line is each argument as it was.
TEST(LigneCommande, RelueParCommandLineToArgvW) {
    const std::vector<std::string> arguments = {
        "C:\\mes photos\\IMG 1.pgm", "a\"b", "C:\\dossier\\", "x\\\\\"y", "", "\\\\serveur\\partage\\"};
    const std::string ligne = LigneCommandeWindows("C:\\sift\\Siftpp_kwz.exe", arguments);
    const std::wstring large(ligne.begin(), ligne.end());
    int n = 0;
    LPWSTR* argv = ::CommandLineToArgvW(large.c_str(), &n);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(n, static_cast<int>(arguments.size()) + 1);
    EXPECT_EQ(std::wstring(argv[0]), L"C:\\sift\\Siftpp_kwz.exe");
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(std::wstring(argv[i + 1]), std::wstring(arguments[i].begin(), arguments[i].end())) << i;
    ::LocalFree(argv);
}

// A program that cannot be created gives the system's error code, and the message names it.
TEST_F(ProcessusEssai, ProgrammeAbsentOuNonExecutable) {
    const std::string absent = (Dossier.Chemin / "pas la.exe").string();
    const std::string texte = Dossier.Ecrit("texte.exe", "pas un programme\n");
    for (const std::string& programme : {absent, texte}) {
        try {
            ExecuteEtAttend(programme, {});
            FAIL() << programme;
        } catch (const ESysteme& e) {
            EXPECT_GT(e.Code, 0) << e.what();
            EXPECT_NE(std::string(e.what()).find(programme), std::string::npos) << e.what();
        }
    }
    try {
        ExecuteEtAttend(absent, {});
    } catch (const ESysteme& e) {
        EXPECT_EQ(e.Code, ERROR_FILE_NOT_FOUND);
    }
}

// A program that leaves a process behind holding its standard error: the wait ends with the program
// itself, with its status and its last error line.
TEST_F(ProcessusEssai, UnProcessusLaisseEnArrierePlanNeRetientPasLAttente) {
    // Ends the process left behind, by the id it left, however the test ends.
    struct TArrierePlan {
        std::string FichierPid;
        ~TArrierePlan() {
            const auto pid = static_cast<DWORD>(std::strtoul(LitFichier(FichierPid).c_str(), nullptr, 10));
            if (pid == 0)
                return;
            if (const HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                ::TerminateProcess(h, 1);
                ::CloseHandle(h);
            }
        }
    } arrierePlan{Dossier / "pid"};
    DefinitVariable("LIGAPT_ESSAI_ERREUR", "avant\nderniere\n");
    std::string ligne;
    testing::internal::CaptureStderr();
    const int statut =
        ExecuteEtAttend(CheminProgrammeEssai, {"orphelin=" + arrierePlan.FichierPid, "statut=3"}, ligne);
    const std::string transmis = testing::internal::GetCapturedStderr();
    DefinitVariable("LIGAPT_ESSAI_ERREUR", "");
    EXPECT_NE(LitFichier(arrierePlan.FichierPid), "");
    EXPECT_EQ(statut, 3);
    EXPECT_EQ(ligne, "derniere");
    EXPECT_EQ(transmis, "avant\nderniere\n");
}

// The files the program holds open do not reach the programs it starts, not even an inheritable one.
TEST_F(ProcessusEssai, FichiersOuvertsNonTransmis) {
    const int fd = OuvreDescripteur((Dossier.Chemin / "fuite").string(), O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = ::CreateFileA((Dossier.Chemin / "fuite").string().c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &heritable, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::vector<std::string> arguments = {
        "poignee=" + std::to_string(static_cast<uintptr_t>(::_get_osfhandle(fd))),
        "poignee=" + std::to_string(reinterpret_cast<uintptr_t>(h))};
    EXPECT_EQ(ExecuteEtAttend(CheminProgrammeEssai, arguments), 0);
    auto lignes = Lignes(Journal);
    ASSERT_GE(lignes.size(), 2u);
    EXPECT_EQ(lignes[lignes.size() - 2], "non herite");
    EXPECT_EQ(lignes.back(), "non herite");

    // Control: started with every inheritable handle, the program does see the second one.
    std::string ligne = LigneCommandeWindows(CheminProgrammeEssai, arguments);
    STARTUPINFOA infos{};
    infos.cb = sizeof infos;
    PROCESS_INFORMATION processus{};
    ASSERT_TRUE(::CreateProcessA(CheminProgrammeEssai.c_str(), ligne.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &infos, &processus));
    ::WaitForSingleObject(processus.hProcess, INFINITE);
    ::CloseHandle(processus.hThread);
    ::CloseHandle(processus.hProcess);
    ::CloseHandle(h);
    FermeDescripteur(fd);
    lignes = Lignes(Journal);
    ASSERT_GE(lignes.size(), 2u);
    EXPECT_EQ(lignes[lignes.size() - 2], "non herite");
    EXPECT_EQ(lignes.back(), "herite");
}

#else

// A standard error that leads nowhere (a pipe nobody reads) does not end the program with SIGPIPE: the
// program's last line still comes back, and no signal is left pending.
TEST(Processus, SortieDErreurFermeeSansSignal) {
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    ::close(tube[0]);
    const int ancienne = ::dup(2);
    ASSERT_GE(ancienne, 0);
    ::dup2(tube[1], 2);
    ::close(tube[1]);
    std::string ligne;
    const int statut = ExecuteEtAttend("/bin/sh", {"-c", "echo un >&2; echo deux >&2"}, ligne);
    ::dup2(ancienne, 2);
    ::close(ancienne);
    EXPECT_EQ(statut, 0);
    EXPECT_EQ(ligne, "deux");
    sigset_t attente;
    sigpending(&attente);
    EXPECT_FALSE(sigismember(&attente, SIGPIPE));
}

// A program that leaves a background process holding its standard error: the wait ends with the program
// itself, with its status and its last error line, also where the system has no pidfd.
TEST(Processus, UnProcessusLaisseEnArrierePlanNeRetientPasLAttente) {
    TDossierTemporaire d;
    // Kills the background process, by the pid it left, however the test ends.
    struct TArrierePlan {
        std::string FichierPid;
        void Tue() const {
            const pid_t pid = static_cast<pid_t>(std::atol(LitFichier(FichierPid).c_str()));
            if (pid > 0)
                ::kill(pid, SIGKILL);
            std::filesystem::remove(FichierPid);
        }
        ~TArrierePlan() { Tue(); }
    } arrierePlan{d / "pid"};
    const std::string script = "sleep 100000 > '" + (d / "sortie") + "' & echo $! > '" +
                               arrierePlan.FichierPid + "'; echo avant >&2; echo derniere >&2; exit 3";
    for (const bool sansPidfd : {false, true}) {
        SCOPED_TRACE(sansPidfd ? "sans pidfd" : "pidfd");
        ForceAttenteSansPidfd(sansPidfd);
        std::string ligne;
        testing::internal::CaptureStderr();
        const int statut = ExecuteEtAttend("/bin/sh", {"-c", script}, ligne);
        const std::string transmis = testing::internal::GetCapturedStderr();
        arrierePlan.Tue();
        EXPECT_EQ(statut, 3);
        EXPECT_EQ(ligne, "derniere");
        EXPECT_EQ(transmis, "avant\nderniere\n");
    }
    ForceAttenteSansPidfd(false);
}

TEST(Processus, StatutDeSortieOuSignalNegatif) {
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "exit 0"}), 0);
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "exit 255"}), 255);
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "kill -9 $$"}), -9);
    EXPECT_EQ(ExecuteEtAttend("/bin/sh", {"-c", "kill -TERM $$"}), -15);
}

TEST(Processus, ProgrammeAbsentOuNonExecutable) {
    TDossierTemporaire d;
    const std::string absent = d / "pas là";
    const std::string texte = d.Ecrit("texte", "pas un programme\n");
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
    TDossierTemporaire d;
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
    EXPECT_EQ(LitFichier(d / "sortie"), "3\na b  'c'\n\n$HOME;*\nvaleur héritée\n" +
                                            std::filesystem::canonical(d.Chemin).string() + "\n");
}

#endif

TEST(ProcessusConcurrent, ChaqueFilRecoitSonStatut) {
    constexpr int nbFils = 8;
    constexpr int parFil = 6;
    int erreurs[nbFils] = {};
    std::vector<std::thread> fils;
    for (int t = 0; t < nbFils; ++t)
        fils.emplace_back([t, &erreurs] {
            for (int k = 0; k < parFil; ++k) {
                const int attendu = 10 * t + k;
                if (ExecuteEtAttend(CheminProgrammeEssai, {"statut=" + std::to_string(attendu)}) != attendu)
                    ++erreurs[t];
            }
        });
    for (auto& f : fils)
        f.join();
    for (int t = 0; t < nbFils; ++t)
        EXPECT_EQ(erreurs[t], 0) << "fil " << t;
}

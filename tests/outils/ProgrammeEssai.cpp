// A small program that the process and extraction tests start in place of the keypoint extractor. It
// records how it was started, then does what its arguments and its environment ask:
//   LIGAPT_ESSAI_JOURNAL  file to which it appends one block: "debut", the argument count, each argument,
//                         the current directory, the value of LIGAPT_ESSAI_VARIABLE, the command line
//                         (Windows) and, for each "poignee=H" argument, whether handle H is a file
//                         named "fuite" that it inherited
//   LIGAPT_ESSAI_MODELE   file copied to the first argument with ".pgm" replaced by ".key"
//   LIGAPT_ESSAI_ERREUR   text written to standard error, after N bytes "x" for a "bavard=N" argument
//   exit status           N from a "statut=N" argument, else LIGAPT_ESSAI_STATUT, else 0
// In the Windows build, "orphelin=F" first starts a copy of it that inherits its standard handles and
// waits for ever (its only argument "attente"), and writes that copy's process id to the file F.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {
std::string Variable(const char* nom) {
    const char* v = std::getenv(nom);
    return v ? v : "";
}
} // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    if (argc == 2 && std::string(argv[1]) == "attente")
        ::Sleep(INFINITE);
#endif
    int statut = std::atoi(Variable("LIGAPT_ESSAI_STATUT").c_str());
    const std::string journal = Variable("LIGAPT_ESSAI_JOURNAL");
    std::ofstream j;
    if (!journal.empty()) {
        j.open(journal, std::ios::binary | std::ios::app);
        j << "debut\n" << argc - 1 << '\n';
        for (int i = 1; i < argc; ++i)
            j << argv[i] << '\n';
        std::error_code ec;
        j << std::filesystem::current_path(ec).string() << '\n' << Variable("LIGAPT_ESSAI_VARIABLE") << '\n';
#if defined(_WIN32)
        j << ::GetCommandLineA() << '\n';
#endif
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("statut=", 0) == 0)
            statut = std::atoi(a.c_str() + 7);
#if defined(_WIN32)
        if (a.rfind("poignee=", 0) == 0 && j.is_open()) {
            const auto h =
                reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(a.c_str() + 8, nullptr, 10)));
            // Handle values are reused: the handle counts as inherited only when it names a file "fuite".
            char nom[MAX_PATH + 1] = {};
            const DWORD n = ::GetFinalPathNameByHandleA(h, nom, MAX_PATH, FILE_NAME_NORMALIZED);
            const std::string chemin(nom, n > 0 && n <= MAX_PATH ? n : 0);
            const bool herite = chemin.size() >= 5 && chemin.compare(chemin.size() - 5, 5, "fuite") == 0;
            j << (herite ? "herite" : "non herite") << '\n';
        }
        if (a.rfind("orphelin=", 0) == 0) {
            char moi[MAX_PATH + 1] = {};
            ::GetModuleFileNameA(nullptr, moi, MAX_PATH);
            std::string ligne = std::string("\"") + moi + "\" attente";
            STARTUPINFOA infos{};
            infos.cb = sizeof infos;
            PROCESS_INFORMATION processus{};
            if (::CreateProcessA(moi, ligne.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &infos,
                                 &processus)) {
                std::ofstream(a.substr(9), std::ios::binary) << processus.dwProcessId;
                ::CloseHandle(processus.hThread);
                ::CloseHandle(processus.hProcess);
            }
        }
#endif
    }
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("bavard=", 0) == 0)
            for (long n = std::atol(argv[i] + 7); n > 0; n -= 4096)
                std::fwrite(std::string(4096, 'x').data(), 1, n < 4096 ? static_cast<size_t>(n) : 4096,
                            stderr);
    const std::string erreur = Variable("LIGAPT_ESSAI_ERREUR");
    std::fwrite(erreur.data(), 1, erreur.size(), stderr);
    const std::string modele = Variable("LIGAPT_ESSAI_MODELE");
    if (!modele.empty() && argc > 1) {
        std::string cle = argv[1];
        if (cle.size() >= 4 && cle.compare(cle.size() - 4, 4, ".pgm") == 0)
            cle.erase(cle.size() - 4);
        std::ifstream source(modele, std::ios::binary);
        std::ofstream(cle + ".key", std::ios::binary | std::ios::trunc) << source.rdbuf();
    }
    return statut;
}

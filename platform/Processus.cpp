#include "Processus.h"

#include <cerrno>
#include <system_error>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Erreurs.h"
#include "Format.h"

extern char** environ;

namespace {
[[noreturn]] void EchecLancement(const std::string& programme, const char* action, int err) {
    throw ESysteme(std::string(action) + " " + programme + " : " + std::generic_category().message(err) +
                       " (code " + FormatEntier(-1) + ")",
                   -1);
}

// Actions applied in the child before the program starts: close every descriptor above the standard
// streams, so that files other threads hold open at that moment do not leak into the program.
class TActionsFichiers {
public:
    TActionsFichiers() { Pret = posix_spawn_file_actions_init(&Actions) == 0; }
    ~TActionsFichiers() {
        if (Pret)
            posix_spawn_file_actions_destroy(&Actions);
    }
    TActionsFichiers(const TActionsFichiers&) = delete;
    TActionsFichiers& operator=(const TActionsFichiers&) = delete;

    const posix_spawn_file_actions_t* Pointeur() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        if (Pret && !Ferme) {
            Ferme = true;
            if (posix_spawn_file_actions_addclosefrom_np(&Actions, 3) != 0)
                return nullptr;
        }
        return Pret ? &Actions : nullptr;
#else
        return nullptr;
#endif
    }

private:
    posix_spawn_file_actions_t Actions;
    bool Pret = false;
    bool Ferme = false;
};
} // namespace

int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments) {
    // posix_spawn wants mutable strings; copies keep the caller's untouched.
    std::vector<std::string> copies;
    copies.reserve(arguments.size() + 1);
    copies.push_back(programme);
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (auto& c : copies)
        argv.push_back(c.data());
    argv.push_back(nullptr);

    TActionsFichiers actions;
    pid_t pid = 0;
    const int r = posix_spawn(&pid, programme.c_str(), actions.Pointeur(), nullptr, argv.data(), environ);
    if (r != 0)
        EchecLancement(programme, "Impossible de lancer le programme", r);

    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0) {
        if (errno != EINTR)
            EchecLancement(programme, "Impossible d'attendre la fin du programme", errno);
    }
    if (WIFEXITED(statut))
        return WEXITSTATUS(statut);
    if (WIFSIGNALED(statut))
        return -WTERMSIG(statut);
    return -1;
}

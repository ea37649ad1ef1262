#pragma once
// Runs part of a test as an ordinary user, for whom file modes stop a read: they do not stop root, as
// whom CI runs. The part runs in a child process; as root, the child takes the user "nobody" and the
// scratch folder is given to it first. Linux only.
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

struct TIssueUtilisateurOrdinaire {
    bool Possible = false; // false: no ordinary user could be taken here (the test skips)
    std::string Erreur;    // what the part raised or returned; "" when it succeeded
};

// `partie` returns "" on success or what went wrong; an exception it raises counts as its text.
inline TIssueUtilisateurOrdinaire EnUtilisateurOrdinaire(const std::filesystem::path& dossier,
                                                         const std::function<std::string()>& partie) {
    constexpr uid_t Personne = 65534;
    constexpr int Impossible = 77;
    TIssueUtilisateurOrdinaire issue;
    if (::geteuid() == 0) {
        std::error_code ec;
        if (::lchown(dossier.c_str(), Personne, Personne) != 0)
            return issue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dossier, ec))
            if (::lchown(e.path().c_str(), Personne, Personne) != 0)
                return issue;
        if (ec)
            return issue;
    }
    int tube[2];
    if (::pipe(tube) != 0)
        return issue;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tube[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(Personne) != 0 || ::setuid(Personne) != 0))
            ::_exit(Impossible);
        if (::access(dossier.c_str(), R_OK | W_OK | X_OK) != 0)
            ::_exit(Impossible);
        std::string erreur;
        try {
            erreur = partie();
        } catch (const std::exception& e) {
            erreur = e.what();
            if (erreur.empty())
                erreur = "exception";
        }
        size_t ecrit = 0;
        while (ecrit < erreur.size()) {
            const ssize_t n = ::write(tube[1], erreur.data() + ecrit, erreur.size() - ecrit);
            if (n <= 0)
                break;
            ecrit += static_cast<size_t>(n);
        }
        // Without the exit handlers, which belong to the parent (the test framework, the sanitizers).
        ::_exit(erreur.empty() ? 0 : 1);
    }
    ::close(tube[1]);
    if (pid < 0) {
        ::close(tube[0]);
        return issue;
    }
    char tampon[4096];
    for (ssize_t n; (n = ::read(tube[0], tampon, sizeof tampon)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        issue.Erreur.append(tampon, static_cast<size_t>(n));
    }
    ::close(tube[0]);
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(statut) && WEXITSTATUS(statut) == Impossible)
        return issue;
    issue.Possible = true;
    if (!WIFEXITED(statut))
        issue.Erreur += " (processus arrêté par le signal " + std::to_string(WTERMSIG(statut)) + ")";
    else if (WEXITSTATUS(statut) != 0 && issue.Erreur.empty())
        issue.Erreur = "échec sans message";
    return issue;
}

#pragma once
// What the tests that start a program themselves (posix_spawn, fork and exec) share: its argument vector
// and the wait for its end. Linux only.
#include <cerrno>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>

// The program's name, then its arguments, as exec and posix_spawn want them: mutable strings and a null
// pointer at the end. Built before a fork, so that the child only reads it.
class TArgumentsProgramme {
public:
    TArgumentsProgramme(const std::string& programme, const std::vector<std::string>& arguments)
        : Textes{programme} {
        Textes.insert(Textes.end(), arguments.begin(), arguments.end());
        for (std::string& t : Textes)
            Pointeurs.push_back(t.data());
        Pointeurs.push_back(nullptr);
    }
    // The pointers lead into the texts: no copy may outlive them.
    TArgumentsProgramme(const TArgumentsProgramme&) = delete;
    TArgumentsProgramme& operator=(const TArgumentsProgramme&) = delete;

    char** Argv() { return Pointeurs.data(); }

private:
    std::vector<std::string> Textes;
    std::vector<char*> Pointeurs;
};

// Waits for the program's end: its exit status, or the negated number of the signal that ended it.
inline int AttendFinProgramme(pid_t pid) {
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : -WTERMSIG(statut);
}

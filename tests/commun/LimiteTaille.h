#pragma once
// Running a program under a file-size limit (ulimit -f), as a user whose shell sets one would.
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "LancementProgramme.h"

// Runs `programme` with `arguments` in `dossier` (the current one when empty), with writes limited to
// `octets` bytes per file and SIGXFSZ at its default action, which kills the program unless it sets its
// own; its standard output and error go to `journal`. Returns its exit status, or the negated number of
// the signal that ended it (-1000 when it could not be started).
inline int LanceSousLimiteTaille(const std::string& programme, const std::vector<std::string>& arguments,
                                 rlim_t octets, const std::string& journal, const std::string& dossier = "") {
    TArgumentsProgramme argv(programme, arguments);
    const int sortie = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sortie < 0)
        return -1000;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(sortie, 1);
        ::dup2(sortie, 2);
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limite{};
        ::getrlimit(RLIMIT_FSIZE, &limite);
        limite.rlim_cur = octets;
        if (::setrlimit(RLIMIT_FSIZE, &limite) != 0 || (!dossier.empty() && ::chdir(dossier.c_str()) != 0))
            ::_exit(126);
        ::execv(programme.c_str(), argv.Argv());
        ::_exit(127);
    }
    ::close(sortie);
    if (pid < 0)
        return -1000;
    return AttendFinProgramme(pid);
}

// Refuses every file larger than `octets` while it lives (a full disk that even root meets).
class TLimiteTaille {
public:
    explicit TLimiteTaille(rlim_t octets) {
        Signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Ancienne);
        rlimit r = Ancienne;
        r.rlim_cur = octets;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~TLimiteTaille() {
        setrlimit(RLIMIT_FSIZE, &Ancienne);
        std::signal(SIGXFSZ, Signal);
    }
    TLimiteTaille(const TLimiteTaille&) = delete;
    TLimiteTaille& operator=(const TLimiteTaille&) = delete;

private:
    rlimit Ancienne{};
    void (*Signal)(int) = nullptr;
};

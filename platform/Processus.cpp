#include "Processus.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "Erreurs.h"
#include "Format.h"
#include "Systeme.h"

#if LIGAPT_WINDOWS
#include "SystemeWindows.h"
#else
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

std::string LigneCommandeWindows(const std::string& programme, const std::vector<std::string>& arguments) {
    std::string ligne = '"' + programme + '"';
    for (const std::string& argument : arguments) {
        ligne += " \"";
        size_t barres = 0; // backslashes seen just before the current character
        for (const char c : argument) {
            if (c == '\\') {
                ++barres;
                continue;
            }
            // Before a quote, each backslash is doubled and the quote itself escaped.
            ligne.append(c == '"' ? 2 * barres + 1 : barres, '\\');
            barres = 0;
            ligne += c;
        }
        // Before the closing quote too, or it would read as an escaped quote.
        ligne.append(2 * barres, '\\');
        ligne += '"';
    }
    return ligne;
}

namespace {

// The end of what a program writes on its standard error: only its last line that says something is
// kept, whatever comes in.
class TFinErreur {
public:
    void Ajoute(const char* octets, size_t n) {
        T.append(octets, n);
        if (T.size() <= 4 * TailleFinErreur)
            return;
        size_t debut, fin;
        Bornes(debut, fin);
        // What follows the line, shortened: a line end, or a blank that keeps it apart from what comes.
        const std::string apres = T.find_first_of("\n\r", fin) != std::string::npos ? "\n"
                                  : fin < T.size()                                  ? " "
                                                                                    : "";
        T = T.substr(debut, fin - debut) + apres;
    }
    // Its blanks and control characters at the ends taken away and those inside made blanks.
    std::string DerniereLigne() const {
        size_t debut, fin;
        Bornes(debut, fin);
        std::string ligne = T.substr(debut, fin - debut);
        for (char& c : ligne)
            if (Vide(c))
                c = ' ';
        return ligne;
    }

private:
    static bool Vide(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }
    // The last line (ended by LF or CR) holding more than blanks and control characters, without them at
    // its ends and cut to its last TailleFinErreur bytes.
    void Bornes(size_t& debut, size_t& fin) const {
        fin = T.size();
        while (fin > 0 && Vide(T[fin - 1]))
            --fin;
        debut = fin;
        while (debut > 0 && T[debut - 1] != '\n' && T[debut - 1] != '\r')
            --debut;
        if (fin - debut > TailleFinErreur)
            debut = fin - TailleFinErreur;
        // A line cut by the limit does not begin in the middle of a character.
        while (debut < fin && ((static_cast<unsigned char>(T[debut]) & 0xC0) == 0x80 || Vide(T[debut])))
            ++debut;
    }

    std::string T;
};

} // namespace

#if LIGAPT_WINDOWS

namespace {

// The pipe of a program's standard error: large enough that a chatty program seldom waits for our next
// look at it.
constexpr DWORD TailleTubeErreur = 65536;
// How long the program's end is waited for before the pipe is looked at again, when it was empty.
constexpr DWORD AttenteTubeMs = 10;

std::string MessageErreurWindows(DWORD erreur) {
    char* texte = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, erreur, 0, reinterpret_cast<char*>(&texte), 0, nullptr);
    std::string r = n > 0 && texte != nullptr ? std::string(texte, n) : "erreur " + FormatEntier(erreur);
    if (texte != nullptr)
        ::LocalFree(texte);
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ' || r.back() == '.'))
        r.pop_back();
    return r;
}

[[noreturn]] void EchecWindows(const std::string& programme, const char* action, DWORD erreur) {
    const int code = static_cast<int>(erreur);
    throw ESysteme(std::string(action) + " " + programme + " : " + MessageErreurWindows(erreur) + " (code " +
                       FormatEntier(code) + ")",
                   code);
}

class TPoignee {
public:
    explicit TPoignee(HANDLE h) : H(h) {}
    ~TPoignee() {
        if (H != nullptr && H != INVALID_HANDLE_VALUE)
            ::CloseHandle(H);
    }
    TPoignee(const TPoignee&) = delete;
    TPoignee& operator=(const TPoignee&) = delete;
    HANDLE H;
};

// The attribute that restricts what the child inherits to the standard handles, so that files other
// threads hold open at that moment do not leak into the program.
class TListeHeritage {
public:
    explicit TListeHeritage(const std::vector<HANDLE>& poignees) : Poignees(poignees) {
        if (Poignees.empty())
            return;
        SIZE_T taille = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &taille);
        Memoire.resize(taille);
        auto* liste = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(Memoire.data());
        if (taille == 0 || !::InitializeProcThreadAttributeList(liste, 1, 0, &taille))
            return;
        Liste = liste;
        if (!::UpdateProcThreadAttribute(Liste, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, Poignees.data(),
                                         Poignees.size() * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(Liste);
            Liste = nullptr;
        }
    }
    ~TListeHeritage() {
        if (Liste != nullptr)
            ::DeleteProcThreadAttributeList(Liste);
    }
    TListeHeritage(const TListeHeritage&) = delete;
    TListeHeritage& operator=(const TListeHeritage&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST Liste = nullptr;

private:
    std::vector<HANDLE> Poignees;
    std::vector<unsigned char> Memoire;
};

int Execute(const std::string& programme, const std::vector<std::string>& arguments, TFinErreur* fin) {
    std::string ligne = LigneCommandeWindows(programme, arguments);

    // The standard handles reach the child only when they are inheritable; each goes once in the list.
    STARTUPINFOEXA infos{};
    infos.StartupInfo.cb = sizeof infos;
    HANDLE standard[3] = {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                          ::GetStdHandle(STD_ERROR_HANDLE)};
    // The program's standard error through a pipe whose reading end only we hold.
    TPoignee lecture(nullptr), ecriture(nullptr);
    if (fin) {
        SECURITY_ATTRIBUTES heritable{sizeof heritable, nullptr, TRUE};
        if (!::CreatePipe(&lecture.H, &ecriture.H, &heritable, TailleTubeErreur))
            EchecWindows(programme, "Impossible de lancer le programme", ::GetLastError());
        ::SetHandleInformation(lecture.H, HANDLE_FLAG_INHERIT, 0);
        standard[2] = ecriture.H;
    }
    std::vector<HANDLE> heritees;
    for (HANDLE& h : standard) {
        if (h == nullptr || h == INVALID_HANDLE_VALUE)
            continue;
        DWORD drapeaux = 0;
        if (!::GetHandleInformation(h, &drapeaux))
            continue;
        if (!(drapeaux & HANDLE_FLAG_INHERIT) &&
            !::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            continue;
        bool dejaVue = false;
        for (HANDLE v : heritees)
            dejaVue = dejaVue || v == h;
        if (!dejaVue)
            heritees.push_back(h);
    }
    TListeHeritage liste(heritees);
    DWORD creation = 0;
    BOOL heriter = FALSE;
    if (!heritees.empty()) {
        infos.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        infos.StartupInfo.hStdInput = standard[0];
        infos.StartupInfo.hStdOutput = standard[1];
        infos.StartupInfo.hStdError = standard[2];
        heriter = TRUE;
        if (liste.Liste != nullptr) {
            infos.lpAttributeList = liste.Liste;
            creation |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }

    PROCESS_INFORMATION processus{};
    // The program is named apart from the line: the system neither searches for it nor parses the line
    // to find it.
    if (!::CreateProcessA(programme.c_str(), ligne.data(), nullptr, nullptr, heriter, creation, nullptr,
                          nullptr, &infos.StartupInfo, &processus))
        EchecWindows(programme, "Impossible de lancer le programme", ::GetLastError());
    TPoignee fil(processus.hThread);
    TPoignee proc(processus.hProcess);
    if (fin) {
        ::CloseHandle(ecriture.H);
        ecriture.H = nullptr;
        const HANDLE notre = ::GetStdHandle(STD_ERROR_HANDLE);
        bool ouvert = notre != nullptr && notre != INVALID_HANDLE_VALUE;
        char tampon[4096];
        // Reads what the pipe holds now, at most `limite` bytes, without waiting; the bytes read.
        auto litDisponible = [&](DWORD limite) -> DWORD {
            DWORD disponible = 0;
            if (!::PeekNamedPipe(lecture.H, nullptr, 0, nullptr, &disponible, nullptr) || disponible == 0)
                return 0;
            DWORD n = 0;
            if (!::ReadFile(lecture.H, tampon, std::min<DWORD>({disponible, limite, DWORD{sizeof tampon}}),
                            &n, nullptr))
                return 0;
            DWORD ecrits = 0;
            ouvert = ouvert && ::WriteFile(notre, tampon, n, &ecrits, nullptr) && ecrits == n;
            fin->Ajoute(tampon, n);
            return n;
        };
        // A process that the program leaves behind may hold the pipe for ever: the program's own end is
        // what is waited for, and the pipe emptied meanwhile (an anonymous pipe cannot be waited on).
        for (;;) {
            const bool lu = litDisponible(sizeof tampon) > 0;
            const DWORD attente = ::WaitForSingleObject(proc.H, lu ? 0 : AttenteTubeMs);
            if (attente == WAIT_OBJECT_0)
                break;
            if (attente != WAIT_TIMEOUT)
                EchecWindows(programme, "Impossible d'attendre la fin du programme", ::GetLastError());
        }
        // Everything it wrote is in the pipe by now; what a process left behind writes later is not.
        for (DWORD reste = TailleTubeErreur; reste > 0;) {
            const DWORD n = litDisponible(reste);
            if (n == 0)
                break;
            reste -= n;
        }
    }

    if (::WaitForSingleObject(proc.H, INFINITE) != WAIT_OBJECT_0)
        EchecWindows(programme, "Impossible d'attendre la fin du programme", ::GetLastError());
    DWORD statut = 0;
    if (!::GetExitCodeProcess(proc.H, &statut))
        EchecWindows(programme, "Impossible d'attendre la fin du programme", ::GetLastError());
    return static_cast<int>(statut);
}

} // namespace

#else

namespace {

// How often the program's end is looked at where the system has no pidfd to wait on.
constexpr int AttenteSansPidfdMs = 20;
// The most read from the pipe once the program has ended: more than a pipe holds.
constexpr size_t TailleMaxTube = size_t{1} << 20;

[[noreturn]] void EchecLancement(const std::string& programme, const char* action, int err) {
    throw ESysteme(std::string(action) + " " + programme + " : " + std::generic_category().message(err) +
                       " (code " + FormatEntier(-1) + ")",
                   -1);
}

// Actions applied in the child before the program starts: its standard error onto `erreur` when that
// is a descriptor, then every descriptor above the standard streams closed, so that files other threads
// hold open at that moment do not leak into the program.
class TActionsFichiers {
public:
    explicit TActionsFichiers(int erreur) {
        Utile = Pret = posix_spawn_file_actions_init(&Actions) == 0;
        if (Pret && erreur >= 0)
            Pret = posix_spawn_file_actions_adddup2(&Actions, erreur, 2) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        if (Pret)
            Pret = posix_spawn_file_actions_addclosefrom_np(&Actions, 3) == 0;
#endif
    }
    ~TActionsFichiers() {
        if (Utile)
            posix_spawn_file_actions_destroy(&Actions);
    }
    TActionsFichiers(const TActionsFichiers&) = delete;
    TActionsFichiers& operator=(const TActionsFichiers&) = delete;

    // Null when they could not be set up: the program then inherits the standard streams as they are
    // (our descriptors are opened close-on-exec in any case).
    const posix_spawn_file_actions_t* Pointeur() const {
        return Pret ? &Actions : nullptr;
    }

private:
    posix_spawn_file_actions_t Actions;
    bool Pret = false;
    bool Utile = false;
};

// Passes what the program wrote on its standard error on to ours. A standard error that no longer leads
// anywhere must not end this program with SIGPIPE: the signal is held back in this thread and, if the
// write raised it, taken away; nothing more is passed on then.
void Transmet(const char* octets, size_t n, bool& ouvert) {
    if (!ouvert)
        return;
    sigset_t tube, avant;
    sigemptyset(&tube);
    sigaddset(&tube, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &tube, &avant);
    while (n > 0) {
        const ssize_t r = ::write(2, octets, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (errno == EPIPE && !sigismember(&avant, SIGPIPE)) {
                const timespec aucuneAttente{};
                sigtimedwait(&tube, nullptr, &aucuneAttente);
            }
            ouvert = false;
            break;
        }
        octets += r;
        n -= static_cast<size_t>(r);
    }
    pthread_sigmask(SIG_SETMASK, &avant, nullptr);
}

std::atomic<bool> SansPidfd{false};

// A descriptor that becomes readable when the process ends; -1 where the system has none.
int DescripteurProcessus(pid_t pid) {
#ifdef SYS_pidfd_open
    if (!SansPidfd.load())
        return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
#endif
    return -1;
}

// One read of the pipe, passed on: the bytes read, 0 at its end (every writer gone), on an error, or when
// a pipe that does not wait is empty.
size_t LitMorceau(int tube, TFinErreur& fin, bool& ouvert) {
    char tampon[4096];
    for (;;) {
        const ssize_t n = ::read(tube, tampon, sizeof tampon);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        Transmet(tampon, static_cast<size_t>(n), ouvert);
        fin.Ajoute(tampon, static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }
}

// Passes on what the program writes to the pipe `tube` while it runs, so that it appears at once and the
// program never waits on a full pipe, until the program ends; then what the pipe still holds, without
// waiting for more. A process that the program leaves behind may hold the pipe open for ever: the
// program's own end is what is waited for. True when the program was reaped here, its wait status in
// `statut`.
bool LitPendantLExecution(int tube, pid_t pid, TFinErreur& fin, int& statut) {
    bool ouvert = true;
    bool tubeOuvert = true;
    bool termine = false;
    const TDescripteur processus(DescripteurProcessus(pid));
    if (processus.Get() >= 0) {
        pollfd attente[2] = {{tube, POLLIN, 0}, {processus.Get(), POLLIN, 0}};
        while (tubeOuvert) {
            if (::poll(attente, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (attente[0].revents != 0)
                tubeOuvert = LitMorceau(tube, fin, ouvert) > 0;
            if (attente[1].revents != 0)
                break;
        }
    } else {
        // Without a pidfd the program's end is looked at between reads, and at least every
        // AttenteSansPidfdMs.
        pollfd attente{tube, POLLIN, 0};
        while (tubeOuvert && !termine) {
            const int r = ::poll(&attente, 1, AttenteSansPidfdMs);
            if (r < 0 && errno != EINTR)
                break;
            if (r > 0)
                tubeOuvert = LitMorceau(tube, fin, ouvert) > 0;
            const pid_t fini = ::waitpid(pid, &statut, WNOHANG);
            termine = fini == pid;
            if (fini < 0 && errno != EINTR)
                break;
        }
    }
    // Once the program has ended, everything it wrote is in the pipe.
    if (tubeOuvert && ::fcntl(tube, F_SETFL, ::fcntl(tube, F_GETFL) | O_NONBLOCK) == 0) {
        size_t lus = 0;
        while (lus < TailleMaxTube) {
            const size_t n = LitMorceau(tube, fin, ouvert);
            if (n == 0)
                break;
            lus += n;
        }
    }
    return termine;
}

int Execute(const std::string& programme, const std::vector<std::string>& arguments, TFinErreur* fin) {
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

    TDescripteur lecture, ecriture;
    if (fin) {
        int tube[2];
        if (::pipe2(tube, O_CLOEXEC) != 0)
            EchecLancement(programme, "Impossible de lancer le programme", errno);
        lecture.Prend(tube[0]);
        ecriture.Prend(tube[1]);
    }
    pid_t pid = 0;
    {
        const TActionsFichiers actions(ecriture.Get());
        const int r = posix_spawn(&pid, programme.c_str(), actions.Pointeur(), nullptr, argv.data(), environ);
        if (r != 0)
            EchecLancement(programme, "Impossible de lancer le programme", r);
    }
    int statut = 0;
    bool termine = false; // reaped already
    if (fin) {
        // Only the program and what it starts hold the writing end now.
        ecriture.Ferme();
        termine = LitPendantLExecution(lecture.Get(), pid, *fin, statut);
        lecture.Ferme();
    }
    while (!termine && ::waitpid(pid, &statut, 0) < 0) {
        if (errno != EINTR)
            EchecLancement(programme, "Impossible d'attendre la fin du programme", errno);
    }
    if (WIFEXITED(statut))
        return WEXITSTATUS(statut);
    if (WIFSIGNALED(statut))
        return -WTERMSIG(statut);
    return -1;
}

} // namespace

#endif

int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments) {
    return Execute(programme, arguments, nullptr);
}

void ForceAttenteSansPidfd(bool force) {
#if LIGAPT_WINDOWS
    (void)force;
#else
    SansPidfd.store(force);
#endif
}

bool TueParSigkill(int statut) {
#if LIGAPT_WINDOWS
    (void)statut;
    return false;
#else
    return statut == -SIGKILL;
#endif
}

std::string NomSignal(int numero) {
#if !LIGAPT_WINDOWS && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* abrege = sigabbrev_np(numero))
        return std::string("SIG") + abrege;
#else
    (void)numero;
#endif
    return {};
}

int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments,
                    std::string& derniereLigneErreur) {
    TFinErreur fin;
    const int statut = Execute(programme, arguments, &fin);
    derniereLigneErreur = fin.DerniereLigne();
    return statut;
}

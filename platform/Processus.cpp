#include "Processus.h"

#include <cerrno>
#include <system_error>

#include "Erreurs.h"
#include "Format.h"
#include "Systeme.h"

#if LIGAPT_WINDOWS
#include "SystemeWindows.h"
#else
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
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
        if (!::CreatePipe(&lecture.H, &ecriture.H, &heritable, 0))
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
        DWORD n = 0;
        while (::ReadFile(lecture.H, tampon, sizeof tampon, &n, nullptr) && n > 0) {
            DWORD ecrits = 0;
            ouvert = ouvert && ::WriteFile(notre, tampon, n, &ecrits, nullptr) && ecrits == n;
            fin->Ajoute(tampon, n);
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

// A descriptor closed on every path.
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
    if (fin) {
        // Only the program holds the writing end now: the reading ends when it does (or closes it).
        ecriture.Ferme();
        bool ouvert = true;
        char tampon[4096];
        for (;;) {
            const ssize_t n = ::read(lecture.Get(), tampon, sizeof tampon);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            Transmet(tampon, static_cast<size_t>(n), ouvert);
            fin->Ajoute(tampon, static_cast<size_t>(n));
        }
        lecture.Ferme();
    }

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

} // namespace

#endif

int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments) {
    return Execute(programme, arguments, nullptr);
}

int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments,
                    std::string& derniereLigneErreur) {
    TFinErreur fin;
    const int statut = Execute(programme, arguments, &fin);
    derniereLigneErreur = fin.DerniereLigne();
    return statut;
}

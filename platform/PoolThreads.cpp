#include "PoolThreads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include <sched.h>
#endif

namespace {

// One ParallelFor call. It lives on the caller's stack: the caller leaves only once it is out of the
// pool's queue and no pool thread works in it any more.
struct TAppel {
    const std::function<void(int64_t)>& F;
    int64_t Premier;
    uint64_t DernierDecalage; // dernier - premier, in unsigned arithmetic so that any range fits
    // Offset 0 is the caller's; offsets 1..Reserves go one to each pool thread that joins, as its first
    // index; the ones after go to whichever thread finishes first.
    uint64_t Reserves;
    std::atomic<uint64_t> Suivant;
    std::atomic<bool> Arret{false};
    std::mutex MutexErreur;
    std::exception_ptr Erreur;

    // Under the pool's mutex.
    uint64_t ProchaineReserve = 1;
    int Places = 0; // pool threads still welcome; the call is in the queue while this is above 0
    int Actifs = 0; // pool threads working in the call
    std::condition_variable Fini;

    TAppel(const std::function<void(int64_t)>& f, int64_t premier, uint64_t dernierDecalage, int aides)
        : F(f), Premier(premier), DernierDecalage(dernierDecalage), Reserves(static_cast<uint64_t>(aides)),
          Suivant(Reserves + 1), Places(aides) {}

    void Execute(uint64_t decalage);

    // Takes indexes one by one until none is left or one has failed.
    void Participe() {
        while (!Arret.load()) {
            const uint64_t k = Suivant.fetch_add(1);
            if (k > DernierDecalage)
                break;
            Execute(k);
        }
    }
};

// The call whose index this thread is running, for IndexInterrompu; calls nest when an index calls
// ParallelFor itself.
thread_local TAppel* AppelCourant = nullptr;

void TAppel::Execute(uint64_t decalage) {
    TAppel* const englobant = AppelCourant;
    AppelCourant = this;
    try {
        F(static_cast<int64_t>(static_cast<uint64_t>(Premier) + decalage));
    } catch (...) {
        Arret.store(true);
        std::lock_guard verrou(MutexErreur);
        if (!Erreur)
            Erreur = std::current_exception();
    }
    AppelCourant = englobant;
}

} // namespace

struct TPoolThreads::TImpl {
    std::atomic<int> Max;
    std::mutex Mutex;
    std::condition_variable Travail;
    std::deque<TAppel*> File;
    std::vector<std::thread> Threads;
    bool Fin = false;

    explicit TImpl(int max) : Max(max) {}

    void Boucle() {
        std::unique_lock verrou(Mutex);
        for (;;) {
            Travail.wait(verrou, [this] { return Fin || !File.empty(); });
            if (Fin)
                return;
            TAppel* appel = File.front();
            ++appel->Actifs;
            const uint64_t reserve = appel->ProchaineReserve++;
            if (--appel->Places == 0)
                File.pop_front();
            verrou.unlock();
            if (!appel->Arret.load())
                appel->Execute(reserve);
            appel->Participe();
            verrou.lock();
            // Notified under the lock: the caller cannot leave, and destroy the call, before it is released.
            if (--appel->Actifs == 0)
                appel->Fini.notify_all();
        }
    }

    // Under Mutex. A thread that cannot be created is not fatal: the caller runs what is left itself.
    void Complete(std::size_t nombre) {
        while (Threads.size() < nombre) {
            try {
                Threads.emplace_back([this] { Boucle(); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }
};

TPoolThreads::TPoolThreads(int maxThreads) : Impl(new TImpl(std::max(maxThreads, 1))) {}

TPoolThreads::~TPoolThreads() {
    {
        std::lock_guard verrou(Impl->Mutex);
        Impl->Fin = true;
    }
    Impl->Travail.notify_all();
    for (auto& t : Impl->Threads)
        t.join();
    delete Impl;
}

int TPoolThreads::MaxThreadCount() const {
    return Impl->Max.load();
}

void TPoolThreads::SetMaxThreadCount(int n) {
    Impl->Max.store(std::max(n, 1));
}

void TPoolThreads::ParallelFor(const std::function<void(int64_t)>& f, int64_t premier, int64_t dernier,
                               int limite) {
    if (dernier < premier)
        return;
    int max = Impl->Max.load();
    if (limite > 0)
        max = std::min(max, limite);
    const uint64_t dernierDecalage = static_cast<uint64_t>(dernier) - static_cast<uint64_t>(premier);

    if (dernierDecalage == 0 || max < 2) {
        for (int64_t i = premier;; ++i) {
            f(i);
            if (i == dernier)
                break;
        }
        return;
    }

    const int aides = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(max - 1), dernierDecalage));
    TAppel appel(f, premier, dernierDecalage, aides);
    {
        std::lock_guard verrou(Impl->Mutex);
        Impl->Complete(static_cast<std::size_t>(aides));
        Impl->File.push_back(&appel);
    }
    for (int i = 0; i < aides; ++i)
        Impl->Travail.notify_one();

    appel.Execute(0);
    appel.Participe();

    // Places that no pool thread has taken by now (they are all busy, in another call or in an index
    // that called ParallelFor itself, or one could not be created) are withdrawn and their indexes run
    // here: the caller never waits for a thread that has not joined.
    uint64_t reserve;
    {
        std::lock_guard verrou(Impl->Mutex);
        reserve = appel.ProchaineReserve;
        if (appel.Places > 0) {
            Impl->File.erase(std::find(Impl->File.begin(), Impl->File.end(), &appel));
            appel.Places = 0;
            appel.ProchaineReserve = appel.Reserves + 1;
        }
    }
    for (; reserve <= appel.Reserves && !appel.Arret.load(); ++reserve)
        appel.Execute(reserve);

    {
        std::unique_lock verrou(Impl->Mutex);
        appel.Fini.wait(verrou, [&appel] { return appel.Actifs == 0; });
    }
    if (appel.Erreur)
        std::rethrow_exception(appel.Erreur);
}

bool TPoolThreads::IndexInterrompu() {
    return AppelCourant != nullptr && AppelCourant->Arret.load();
}

int NombreProcesseurs() {
#if !LIGAPT_WINDOWS
    // The affinity mask may be wider than the default cpu_set_t on very large machines.
    for (int taille = CPU_SETSIZE; taille <= (1 << 16); taille *= 2) {
        cpu_set_t* ensemble = CPU_ALLOC(taille);
        if (ensemble == nullptr)
            break;
        const std::size_t octets = CPU_ALLOC_SIZE(taille);
        CPU_ZERO_S(octets, ensemble);
        const int resultat = sched_getaffinity(0, octets, ensemble);
        const int erreur = errno;
        const int nombre = resultat == 0 ? CPU_COUNT_S(octets, ensemble) : 0;
        CPU_FREE(ensemble);
        if (nombre > 0)
            return nombre;
        if (resultat == 0 || erreur != EINVAL)
            break;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

TPoolThreads& ProcThreadPool() {
    static TPoolThreads pool(NombreProcesseurs());
    return pool;
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Erreurs.h"
#include "PoolThreads.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
#include <sched.h>
#endif

using namespace std::chrono_literals;

namespace {

// What a parallel-for did: the indexes each thread ran, in order, and the most indexes at work at once.
struct TSuivi {
    std::mutex Mutex;
    std::map<std::thread::id, std::vector<int64_t>> ParThread;
    std::map<int64_t, int> Executions;
    int EnCours = 0;
    int MaxEnCours = 0;
    int Termines = 0;

    void Debut(int64_t i) {
        std::lock_guard verrou(Mutex);
        ParThread[std::this_thread::get_id()].push_back(i);
        ++Executions[i];
        MaxEnCours = std::max(MaxEnCours, ++EnCours);
    }
    void Fin() {
        std::lock_guard verrou(Mutex);
        --EnCours;
        ++Termines;
    }
};

// Lets `attendus` indexes meet. It waits for as long as it takes, however loaded the machine: a pool that
// runs them one after the other never lets them meet, and ctest's timeout then fails the test.
class TRendezVous {
public:
    explicit TRendezVous(int attendus) : Attendus(attendus) {}
    void Arrive() {
        std::unique_lock verrou(Mutex);
        if (++Presents >= Attendus)
            Cv.notify_all();
        Cv.wait(verrou, [this] { return Presents >= Attendus; });
    }

private:
    std::mutex Mutex;
    std::condition_variable Cv;
    int Attendus;
    int Presents = 0;
};

// A pool's maximum, the limit of one call and the call's range.
struct TCas {
    int max;
    int limite;
    int64_t premier;
    int64_t dernier;
};

} // namespace

TEST(PoolThreads, PlageVideNeRienExecute) {
    TPoolThreads pool(4);
    int appels = 0;
    pool.ParallelFor([&](int64_t) { ++appels; }, 0, -1);
    pool.ParallelFor([&](int64_t) { ++appels; }, 5, 2);
    pool.ParallelFor([&](int64_t) { ++appels; }, INT64_MAX, INT64_MIN);
    EXPECT_EQ(appels, 0);
}

TEST(PoolThreads, UnIndexOuMaximumUnToutSurLAppelantDansLOrdre) {
    const TCas cas[] = {
        {1, 0, 0, 9},                 // maximum 1
        {6, 1, 3, 8},                 // limited to one thread
        {8, 0, 5, 5},                 // one index
        {8, 0, INT64_MAX, INT64_MAX}, // one index at the end of the range
        {1, 0, INT64_MAX - 2, INT64_MAX},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << "max " << c.max << " limite " << c.limite << " " << c.premier);
        TPoolThreads pool(c.max);
        TSuivi suivi;
        pool.ParallelFor(
            [&](int64_t i) {
                suivi.Debut(i);
                suivi.Fin();
            },
            c.premier, c.dernier, c.limite);
        ASSERT_EQ(suivi.ParThread.size(), 1u);
        const auto& [id, indexes] = *suivi.ParThread.begin();
        EXPECT_EQ(id, std::this_thread::get_id());
        std::vector<int64_t> attendus;
        for (int64_t i = c.premier;; ++i) {
            attendus.push_back(i);
            if (i == c.dernier)
                break;
        }
        EXPECT_EQ(indexes, attendus);
    }
}

TEST(PoolThreads, ExceptionSequentielleRelanceeTelleQuelle) {
    TPoolThreads pool(1);
    std::vector<int64_t> vus;
    try {
        pool.ParallelFor(
            [&](int64_t i) {
                vus.push_back(i);
                if (i == 2)
                    throw EFichier("Impossible d'ouvrir photo.jpg", "photo.jpg");
            },
            0, 5);
        FAIL() << "pas d'exception";
    } catch (const EFichier& e) {
        EXPECT_STREQ(e.what(), "Impossible d'ouvrir photo.jpg");
        EXPECT_EQ(e.Fichier, "photo.jpg");
    }
    EXPECT_EQ(vus, (std::vector<int64_t>{0, 1, 2}));
}

TEST(PoolThreads, MaximumAuMoinsUn) {
    TPoolThreads pool(-3);
    EXPECT_EQ(pool.MaxThreadCount(), 1);
    pool.SetMaxThreadCount(5);
    EXPECT_EQ(pool.MaxThreadCount(), 5);
    pool.SetMaxThreadCount(0);
    EXPECT_EQ(pool.MaxThreadCount(), 1);
}

TEST(PoolThreads, NombreProcesseursSuitLAffinite) {
    EXPECT_GE(NombreProcesseurs(), 1);
    EXPECT_EQ(ProcThreadPool().MaxThreadCount(), NombreProcesseurs());

#if !LIGAPT_WINDOWS
    cpu_set_t avant;
    ASSERT_EQ(sched_getaffinity(0, sizeof avant, &avant), 0);
    int unSeul = 0;
    while (!CPU_ISSET(unSeul, &avant))
        ++unSeul;
    cpu_set_t restreint;
    CPU_ZERO(&restreint);
    CPU_SET(unSeul, &restreint);
    ASSERT_EQ(sched_setaffinity(0, sizeof restreint, &restreint), 0);
    const int n = NombreProcesseurs();
    ASSERT_EQ(sched_setaffinity(0, sizeof avant, &avant), 0);
    EXPECT_EQ(n, 1);
#endif
}

// Every index once, the first one on the caller before any other it runs, never more threads at work
// than allowed, and as many as allowed really at work together.
TEST(PoolThreadsConcurrent, ChaqueIndexUneFoisSousLaLimite) {
    const TCas cas[] = {
        {4, 0, 0, 99},  {8, 3, 10, 57}, {3, 0, -5, 5}, {16, 0, 0, 1}, // more threads than indexes
        {2, 9, 0, 20},                                                // a limit above the maximum
        {5, -1, 0, 30},                                               // a negative limit counts as none
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message()
                     << "max " << c.max << " limite " << c.limite << " " << c.premier << ".." << c.dernier);
        const int effectif = c.limite > 0 ? std::min(c.max, c.limite) : c.max;
        const int64_t nombre = c.dernier - c.premier + 1;
        const int ensemble = static_cast<int>(std::min<int64_t>(effectif, nombre));
        TPoolThreads pool(c.max);
        TSuivi suivi;
        TRendezVous rdv(ensemble); // the first indexes all at work together
        pool.ParallelFor(
            [&](int64_t i) {
                suivi.Debut(i);
                if (i - c.premier < ensemble)
                    rdv.Arrive();
                std::this_thread::sleep_for(100us); // makes overlaps likely; nothing waits on it
                suivi.Fin();
            },
            c.premier, c.dernier, c.limite);

        EXPECT_EQ(suivi.EnCours, 0);
        EXPECT_LE(suivi.MaxEnCours, effectif);
        EXPECT_LE(suivi.ParThread.size(), static_cast<std::size_t>(effectif));
        ASSERT_EQ(suivi.Executions.size(), static_cast<std::size_t>(nombre));
        for (const auto& [i, n] : suivi.Executions)
            EXPECT_EQ(n, 1) << "index " << i;
        ASSERT_TRUE(suivi.ParThread.count(std::this_thread::get_id()));
        EXPECT_EQ(suivi.ParThread[std::this_thread::get_id()].front(), c.premier);
    }
}

// A waiting index goes to the first thread that is free, here the caller, whose index 0 ends at once
// while the only pool thread cannot finish index 1 before index 2 has run. (A pool that gave index 2 to
// the thread busy with index 1 would hang here, until ctest's timeout.)
TEST(PoolThreadsConcurrent, IndexEnAttentePrisParLAppelantLibre) {
    TPoolThreads pool(2);
    std::mutex mutex;
    std::condition_variable cv;
    bool deuxFini = false;
    std::thread::id threadDeDeux;
    pool.ParallelFor(
        [&](int64_t i) {
            std::unique_lock verrou(mutex);
            if (i == 1) {
                cv.wait(verrou, [&] { return deuxFini; });
            } else if (i == 2) {
                threadDeDeux = std::this_thread::get_id();
                deuxFini = true;
                cv.notify_all();
            }
        },
        0, 2);
    EXPECT_EQ(threadDeDeux, std::this_thread::get_id());
}

// The exception leaves only once no index runs any more, whichever index raised it; the others that had
// started all finished.
TEST(PoolThreadsConcurrent, ExceptionRelanceeQuandPlusRienNeTourne) {
    for (const int64_t fautif : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "index fautif " << fautif);
        TPoolThreads pool(4);
        TSuivi suivi;
        TRendezVous rdv(4);
        std::mutex mutexFaute;
        std::condition_variable cvFaute;
        bool faute = false;
        try {
            pool.ParallelFor(
                [&](int64_t i) {
                    suivi.Debut(i);
                    if (i < 4)
                        rdv.Arrive(); // all four at work when the fault comes
                    if (i == fautif) {
                        suivi.Fin();
                        {
                            std::lock_guard verrou(mutexFaute);
                            faute = true;
                        }
                        cvFaute.notify_all();
                        throw EFormat("index " + std::to_string(i));
                    }
                    if (i < 4) {
                        // The other three are still at work when the fault is raised, and end only once
                        // the call has seen it: no index may start after that.
                        {
                            std::unique_lock verrou(mutexFaute);
                            cvFaute.wait(verrou, [&] { return faute; });
                        }
                        while (!TPoolThreads::IndexInterrompu())
                            std::this_thread::yield();
                    }
                    suivi.Fin();
                },
                0, 40);
            ADD_FAILURE() << "pas d'exception";
        } catch (const EFormat& e) {
            std::lock_guard verrou(suivi.Mutex);
            EXPECT_EQ(e.what(), "index " + std::to_string(fautif));
            EXPECT_EQ(suivi.EnCours, 0);
            EXPECT_EQ(suivi.Termines, static_cast<int>(suivi.Executions.size()));
            EXPECT_EQ(suivi.Executions.size(), 4u) << "indexes not started should be skipped";
        }
    }
}

TEST(PoolThreadsConcurrent, IndexInterrompuSeulementDansLAppelFautif) {
    EXPECT_FALSE(TPoolThreads::IndexInterrompu());
    TPoolThreads pool(2);
    std::atomic<bool> vuDansLAutre{false};
    std::atomic<bool> vuInterieur{false};
    EXPECT_THROW(pool.ParallelFor(
                     [&](int64_t i) {
                         if (i == 1)
                             throw EFormat("faute");
                         // A call nested in an index has its own state, and the outer one comes back
                         // after it.
                         pool.ParallelFor(
                             [&](int64_t) { vuInterieur = vuInterieur || TPoolThreads::IndexInterrompu(); },
                             0, 3);
                         while (!TPoolThreads::IndexInterrompu())
                             std::this_thread::yield();
                         vuDansLAutre = true;
                     },
                     0, 1),
                 EFormat);
    EXPECT_TRUE(vuDansLAutre);
    EXPECT_FALSE(vuInterieur);
    EXPECT_FALSE(TPoolThreads::IndexInterrompu());
}

TEST(PoolThreadsConcurrent, PlusieursExceptionsUneSeuleRelancee) {
    TPoolThreads pool(4);
    std::atomic<int> termines{0};
    std::atomic<int> lances{0};
    try {
        pool.ParallelFor(
            [&](int64_t i) {
                ++lances;
                std::this_thread::sleep_for(1ms);
                ++termines;
                throw std::runtime_error("echec " + std::to_string(i));
            },
            0, 15);
        ADD_FAILURE() << "pas d'exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("echec ", 0), 0u);
        EXPECT_EQ(termines.load(), lances.load());
    }
}

// Threads are kept from call to call and the maximum may change between calls; nothing is lost or run
// twice, and no call hangs.
TEST(PoolThreadsConcurrent, AppelsSuccessifsAvecMaximumVariable) {
    TPoolThreads pool(4);
    for (int tour = 0; tour < 300; ++tour) {
        const int max = 1 + tour % 6;
        pool.SetMaxThreadCount(max);
        const int64_t dernier = tour % 11;
        std::vector<std::atomic<int>> executions(static_cast<std::size_t>(dernier + 1));
        std::atomic<int> enCours{0};
        std::atomic<int> maxEnCours{0};
        pool.ParallelFor(
            [&](int64_t i) {
                const int n = ++enCours;
                int vu = maxEnCours.load();
                while (n > vu && !maxEnCours.compare_exchange_weak(vu, n)) {
                }
                ++executions[static_cast<std::size_t>(i)];
                --enCours;
            },
            0, dernier);
        ASSERT_LE(maxEnCours.load(), max) << "tour " << tour;
        for (const auto& e : executions)
            ASSERT_EQ(e.load(), 1) << "tour " << tour;
    }
}

// Not needed by the program, but neither must hang: calls from two threads at once, and a call from
// inside an index.
TEST(PoolThreadsConcurrent, AppelsSimultanesEtImbriques) {
    TPoolThreads pool(3);
    std::atomic<int> total{0};
    auto travail = [&] {
        for (int tour = 0; tour < 30; ++tour)
            pool.ParallelFor([&](int64_t) { pool.ParallelFor([&](int64_t) { ++total; }, 0, 4); }, 0, 5);
    };
    std::thread autre(travail);
    travail();
    autre.join();
    EXPECT_EQ(total.load(), 2 * 30 * 6 * 5);
}

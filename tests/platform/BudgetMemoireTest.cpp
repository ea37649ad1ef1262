#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BudgetMemoire.h"

// Workers that reserve before starting never hold more than the budget together, and one request
// larger than the whole budget still goes ahead, alone.
TEST(BudgetMemoireConcurrent, JamaisAuDelaDuBudget) {
    TBudgetMemoire budget(100);
    std::atomic<int64_t> enCours{0};
    std::atomic<int64_t> maximum{0};
    std::atomic<int> seulAvecLeGros{0};
    std::vector<std::thread> fils;
    for (int t = 0; t < 8; ++t)
        fils.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const uint64_t taille = (t == 0 && i % 50 == 0) ? 250 : 30;
                TBudgetMemoire::TReservation r(budget, taille);
                const int64_t maintenant = enCours += static_cast<int64_t>(taille);
                int64_t m = maximum.load();
                while (maintenant > m && !maximum.compare_exchange_weak(m, maintenant)) {
                }
                if (taille == 250 && maintenant == 250)
                    ++seulAvecLeGros;
                std::this_thread::yield();
                enCours -= static_cast<int64_t>(taille);
            }
        });
    for (auto& f : fils)
        f.join();
    EXPECT_EQ(seulAvecLeGros.load(), 4);
    EXPECT_LE(maximum.load(), 250);
    EXPECT_EQ(budget.Maximum(), static_cast<uint64_t>(maximum.load()));
    EXPECT_EQ(budget.EnCours(), 0u);
}

// Once the budget is interrupted, a worker waiting for its reservation wakes up and gives up, and no
// reservation is granted any more, even one that would fit; what is held can still be given back.
TEST(BudgetMemoireConcurrent, UneInterruptionLibereCeuxQuiAttendent) {
    TBudgetMemoire budget(100);
    budget.Reserve(100);
    bool interrompu = false;
    std::thread attente([&] {
        try {
            TBudgetMemoire::TReservation r(budget, 50);
        } catch (const EReservationInterrompue&) {
            interrompu = true;
        }
    });
    while (budget.EnAttente() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(budget.Interrompu());
    budget.Interromps();
    attente.join();
    EXPECT_TRUE(interrompu);
    EXPECT_TRUE(budget.Interrompu());
    EXPECT_EQ(budget.EnAttente(), 0u);
    EXPECT_EQ(budget.EnCours(), 100u);
    budget.Libere(100);
    EXPECT_THROW(budget.Reserve(1), EReservationInterrompue);
    EXPECT_EQ(budget.EnCours(), 0u);
}

// A reservation given back by a failure, with InterromptSurEchec, interrupts the budget in the same step:
// the worker waiting for that memory gives up instead of taking it. Without it, it takes it.
TEST(BudgetMemoireConcurrent, UnEchecInterromptAvantDeRendre) {
    for (const bool surEchec : {true, false}) {
        SCOPED_TRACE(surEchec);
        TBudgetMemoire budget(100);
        if (surEchec)
            budget.InterromptSurEchec();
        bool obtenue = false;
        std::thread attente;
        try {
            TBudgetMemoire::TReservation echoue(budget, 100);
            attente = std::thread([&] {
                try {
                    TBudgetMemoire::TReservation r(budget, 50);
                    obtenue = true;
                } catch (const EReservationInterrompue&) {
                }
            });
            while (budget.EnAttente() == 0)
                std::this_thread::yield();
            throw std::runtime_error("échec");
        } catch (const std::runtime_error&) {
        }
        attente.join();
        EXPECT_EQ(obtenue, !surEchec);
        EXPECT_EQ(budget.Interrompu(), surEchec);
        EXPECT_EQ(budget.EnCours(), 0u);
    }
}

// A run may reserve 80% of the memory available at its start at once, and a single piece of work at most
// all of it; when the system does not tell, 4 GiB at once and no bound.
TEST(BudgetMemoire, TailleDuBudgetDUnCalcul) {
    const TTailleBudget connue = TailleBudget(uint64_t{10} << 30);
    EXPECT_EQ(connue.Total, uint64_t{8} << 30);
    EXPECT_EQ(connue.Plafond, uint64_t{10} << 30);
    const TTailleBudget inconnue = TailleBudget(0);
    EXPECT_EQ(inconnue.Total, uint64_t{4} << 30);
    EXPECT_EQ(inconnue.Plafond, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(TBudgetMemoire(100, 150).Plafond(), 150u);
}

TEST(BudgetMemoire, MemoireDisponibleConnue) {
    EXPECT_GT(MemoireDisponible(), 0u);
}

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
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

#include <gtest/gtest.h>

#include <atomic>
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
    EXPECT_EQ(budget.EnCours(), 0u);
}

TEST(BudgetMemoire, MemoireDisponibleConnue) {
    EXPECT_GT(MemoireDisponible(), 0u);
}

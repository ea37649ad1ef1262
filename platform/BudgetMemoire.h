#pragma once
// A memory budget shared by workers that start memory-hungry processes: a worker reserves its
// estimate before it starts one and gives it back after. A reservation larger than what is left waits
// until enough is given back; one larger than the whole budget waits until nothing else is reserved,
// then goes ahead alone, so that no request waits for ever.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TBudgetMemoire {
public:
    explicit TBudgetMemoire(uint64_t total) : Total(total) {}

    void Reserve(uint64_t octets);
    void Libere(uint64_t octets);
    uint64_t EnCours() const;

    // Reserves on construction, gives back on destruction.
    class TReservation {
    public:
        TReservation(TBudgetMemoire& budget, uint64_t octets) : Budget(budget), Octets(octets) {
            Budget.Reserve(Octets);
        }
        ~TReservation() { Budget.Libere(Octets); }
        TReservation(const TReservation&) = delete;
        TReservation& operator=(const TReservation&) = delete;

    private:
        TBudgetMemoire& Budget;
        uint64_t Octets;
    };

private:
    const uint64_t Total;
    uint64_t Reserves = 0;
    mutable std::mutex Verrou;
    std::condition_variable Libre;
};

// Memory that can be given to new processes without swapping (MemAvailable), in bytes; 0 when unknown.
uint64_t MemoireDisponible();

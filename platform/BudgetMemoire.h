#pragma once
// A memory budget shared by workers that hold or start memory-hungry work (a photograph decoded, an
// extractor): a worker reserves its estimate before it starts and gives it back after. A reservation
// larger than what is left waits until enough is given back; one larger than the whole budget waits
// until nothing else is reserved, then goes ahead alone, so that no request waits for ever. A worker
// never waits for a reservation while it holds another. Once one worker has failed, the budget can be
// interrupted, so that the others start nothing more.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <string>

#include "Erreurs.h"

// A reservation refused because the budget was interrupted: another worker's failure is the one to
// report.
class EReservationInterrompue : public EErreur {
public:
    EReservationInterrompue() : EErreur("Réservation de mémoire abandonnée : le calcul est interrompu") {}
};

class TBudgetMemoire {
public:
    // total: what may be reserved at once; plafond: the most that one piece of work may need at all (what
    // the machine can give it alone), beyond which the work is refused rather than started.
    explicit TBudgetMemoire(uint64_t total, uint64_t plafond = std::numeric_limits<uint64_t>::max())
        : Total(total), PlafondOctets(plafond) {}

    // Waits until `octets` may be reserved, then reserves them. Raises EReservationInterrompue, reserving
    // nothing, once the budget is interrupted, also while it waits.
    void Reserve(uint64_t octets);
    void Libere(uint64_t octets);
    uint64_t EnCours() const;
    // The most reserved at once so far.
    uint64_t Maximum() const;
    uint64_t Plafond() const { return PlafondOctets; }
    // Wakes every reservation waiting and refuses those to come. For good: a budget serves one phase.
    void Interromps();
    bool Interrompu() const;
    // From now on, a TReservation given back because an exception leaves its scope interrupts the budget
    // in the same step, so that no waiting worker takes its place before the failure is known. For a
    // phase that stops at its first failure.
    void InterromptSurEchec();
    // Reservations waiting now.
    size_t EnAttente() const;

    // Reserves on construction, gives back on destruction.
    class TReservation {
    public:
        TReservation(TBudgetMemoire& budget, uint64_t octets)
            : Budget(budget), Octets(octets), Exceptions(std::uncaught_exceptions()) {
            Budget.Reserve(Octets);
        }
        ~TReservation() { Budget.Rend(Octets, std::uncaught_exceptions() > Exceptions); }
        TReservation(const TReservation&) = delete;
        TReservation& operator=(const TReservation&) = delete;

    private:
        TBudgetMemoire& Budget;
        uint64_t Octets;
        int Exceptions; // under way at construction
    };

private:
    const uint64_t Total;
    const uint64_t PlafondOctets;
    uint64_t Reserves = 0;
    uint64_t Pic = 0;
    size_t Attentes = 0;
    bool Interruption = false;
    bool SurEchec = false;

    // Gives back; on a failure, interrupts first when InterromptSurEchec asked for it.
    void Rend(uint64_t octets, bool echec);
    mutable std::mutex Verrou;
    std::condition_variable Libre;
};

// Memory that can be given to new processes without swapping, in bytes: on Linux the smaller of
// MemAvailable and what the limits of the process's memory control group and of its ancestors leave
// (cgroup v1 or v2; their inactive file cache counted as free). 0 when unknown; 1 when a limit is
// reached.
uint64_t MemoireDisponible();
// The same, with /proc and the control groups' files read under `racine` ("" for the system's own).
uint64_t MemoireDisponible(const std::string& racine);

// A run's budget from the memory available at its start: at most 80% of it reserved at once, and no
// piece of work needing more than the whole of it. When the system does not tell (0): 4 GiB at once
// and no bound.
struct TTailleBudget {
    uint64_t Total;
    uint64_t Plafond;
};
TTailleBudget TailleBudget(uint64_t disponible);

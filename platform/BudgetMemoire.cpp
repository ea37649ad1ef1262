/*
 * Implements the shared budget: every counter sits under one mutex, Reserve waits on the condition
 * variable until its request fits, and Rend and Interromps wake every waiter after changing state.
 */
#include "BudgetMemoire.h"

void TBudgetMemoire::Reserve(uint64_t octets) {
    std::unique_lock<std::mutex> verrou(Verrou);
    ++Attentes;
    // Reserves == 0 lets a request larger than Total go ahead alone: with Total 10 and nothing
    // reserved, 15 passes.
    Libre.wait(verrou, [&] { return Interruption || Reserves == 0 || Reserves + octets <= Total; });
    --Attentes;
    // Attentes is already decremented, so an interrupted waiter leaves the count right.
    if (Interruption)
        throw EReservationInterrompue();
    Reserves += octets;
    if (Reserves > Pic)
        Pic = Reserves;
}

void TBudgetMemoire::Libere(uint64_t octets) {
    Rend(octets, false);
}

void TBudgetMemoire::Rend(uint64_t octets, bool echec) {
    {
        std::lock_guard<std::mutex> verrou(Verrou);
        // Clamped at zero, so giving back too much never wraps.
        Reserves -= octets < Reserves ? octets : Reserves;
        if (echec && SurEchec)
            Interruption = true;
    }
    Libre.notify_all();
}

uint64_t TBudgetMemoire::EnCours() const {
    std::lock_guard<std::mutex> verrou(Verrou);
    return Reserves;
}

uint64_t TBudgetMemoire::Maximum() const {
    std::lock_guard<std::mutex> verrou(Verrou);
    return Pic;
}

void TBudgetMemoire::Interromps() {
    {
        std::lock_guard<std::mutex> verrou(Verrou);
        Interruption = true;
    }
    Libre.notify_all();
}

void TBudgetMemoire::InterromptSurEchec() {
    std::lock_guard<std::mutex> verrou(Verrou);
    SurEchec = true;
}

bool TBudgetMemoire::Interrompu() const {
    std::lock_guard<std::mutex> verrou(Verrou);
    return Interruption;
}

size_t TBudgetMemoire::EnAttente() const {
    std::lock_guard<std::mutex> verrou(Verrou);
    return Attentes;
}

TTailleBudget TailleBudget(uint64_t disponible) {
    if (disponible == 0)
        return {uint64_t{4} << 30, std::numeric_limits<uint64_t>::max()};
    // Integer 80%: 1000 gives Total 800, Plafond 1000.
    return {disponible - disponible / 5, disponible};
}

#include "BudgetMemoire.h"

void TBudgetMemoire::Reserve(uint64_t octets) {
    std::unique_lock<std::mutex> verrou(Verrou);
    Libre.wait(verrou, [&] { return Reserves == 0 || Reserves + octets <= Total; });
    Reserves += octets;
    if (Reserves > Pic)
        Pic = Reserves;
}

void TBudgetMemoire::Libere(uint64_t octets) {
    {
        std::lock_guard<std::mutex> verrou(Verrou);
        Reserves -= octets < Reserves ? octets : Reserves;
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

TTailleBudget TailleBudget(uint64_t disponible) {
    if (disponible == 0)
        return {uint64_t{4} << 30, std::numeric_limits<uint64_t>::max()};
    return {disponible - disponible / 5, disponible};
}

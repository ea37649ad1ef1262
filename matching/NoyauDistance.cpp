/*
 * Picks which distance kernel runs, in order: a relaxed atomic override set by ForceNoyau, then
 * the environment choice read once, then the fastest kernel the processor supports. NoyauActif
 * re-evaluates this on every call, so a force or its undoing takes effect on the next call, and
 * any choice the processor cannot run falls through to Meilleur.
 */
#include "NoyauDistance.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// -1: automatic choice; else the forced TTypeNoyau.
std::atomic<int> Force{-1};

// Tries the kernels from fastest down; Portable is always available, so this always returns a
// kernel.
TTypeNoyau Meilleur() {
    if (NoyauDisponible(TTypeNoyau::Avx512))
        return TTypeNoyau::Avx512;
    if (NoyauDisponible(TTypeNoyau::Avx2))
        return TTypeNoyau::Avx2;
    return TTypeNoyau::Portable;
}

// LIGAPT_NOYAU read once: the choice does not change while the program runs.
int ChoixEnvironnement() {
    // C++ initialises this static once, even when several threads make the first call together.
    static const int choix = [] {
        const char* v = std::getenv("LIGAPT_NOYAU");
        if (v == nullptr)
            return -1;
        if (std::strcmp(v, "portable") == 0)
            return static_cast<int>(TTypeNoyau::Portable);
        if (std::strcmp(v, "avx2") == 0)
            return static_cast<int>(TTypeNoyau::Avx2);
        if (std::strcmp(v, "avx512") == 0)
            return static_cast<int>(TTypeNoyau::Avx512);
        // An unrecognised value counts as unset, like a missing variable.
        return -1;
    }();
    return choix;
}

} // namespace

bool NoyauDisponible(TTypeNoyau type) {
    switch (type) {
    case TTypeNoyau::Portable:
        return true;
    case TTypeNoyau::Avx2:
        return __builtin_cpu_supports("avx2");
    case TTypeNoyau::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
    }
    // Only reached for a value outside the three enumerators.
    return false;
}

const TNoyau& Noyau(TTypeNoyau type) {
    switch (type) {
    case TTypeNoyau::Avx2:
        return NoyauAvx2;
    case TTypeNoyau::Avx512:
        return NoyauAvx512;
    case TTypeNoyau::Portable:
        break;
    }
    // Portable and any out-of-range value both give the plain version.
    return NoyauPortable;
}

const TNoyau& NoyauActif() {
    // Relaxed order suffices: only this one integer is shared through it.
    int choix = Force.load(std::memory_order_relaxed);
    if (choix < 0)
        choix = ChoixEnvironnement();
    if (choix >= 0 && NoyauDisponible(static_cast<TTypeNoyau>(choix)))
        return Noyau(static_cast<TTypeNoyau>(choix));
    return Noyau(Meilleur());
}

void ForceNoyau(TTypeNoyau type) {
    Force.store(static_cast<int>(type), std::memory_order_relaxed);
}
void NoyauAutomatique() {
    Force.store(-1, std::memory_order_relaxed);
}

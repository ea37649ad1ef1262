#pragma once
// Loading of the keypoint table for one run.
#include <cstdint>

#include "ligaptmain.h"

// Step and reserve of one photograph: keep the last of every `Pas` records, `Reserve` slots.
struct TPasReserve {
    int32_t Pas = 1;
    int32_t Reserve = 0;
};

// From the photograph's keypoint count and the limit "Nb maxi de points Sift" (0 or less: no limit).
// Quotients in double precision, rounded to nearest with halves to even.
TPasReserve PasEtReserve(int32_t nbKeys, int32_t limite);

// Writes the report block, sizes Keys once to the sum of the reserves (every record empty), then reads
// every photograph's keypoint file in list order, chaining the ranges of IKeys. Summary lines go to the
// memo and the report, read-failure lines to the memo only. A keypoint file that cannot be opened ends it
// with EFichier; the photographs before it stay loaded.
void LitKey(TEtat& etat, IFenetre& fenetre);

#pragma once
// Checks made before a phase walks the tables of a run: a state that would make it read or write outside
// them is refused with an EErreur.
#include <cstdint>

#include "ligaptmain.h"

// NbPhotos within the photograph list and the keypoint ranges.
void VerifieListe(const TEtat& etat);

// The keypoint range of photograph p, which must lie in Keys when it is not empty.
IKey PlageVerifiee(const TEtat& etat, int32_t p);

// A key's tie-point number `num` (1 or more) must be one of the `nbPoints` numbers given.
void VerifieNumero(int32_t num, int32_t nbPoints);

#pragma once
// Descriptor matching: the distance, the nearest keypoint with the ratio test, the pair list and the
// matching workers.
#include <cstdint>

#include "ligaptmain.h"

// Squared Euclidean distance of two descriptors (16-byte aligned), four single-precision lanes summed
// as (lane 0 + lane 1) + (lane 2 + lane 3). Exact for components that are whole numbers 0..255.
float DistDescripteur(const float* a, const float* b);

// The ratio test on squared distances: the nearest is kept when best / second, divided in single
// precision, is at most 0.49 compared in double precision (0.48999998f passes, 0.49000001f does not).
// A second distance of 0 means at least two keypoints carry the very descriptor: refused, like every
// tie at the smallest distance.
bool RapportAccepte(float meilleure, float seconde);

// The keypoint of photograph p nearest to keypoint k when it passes the ratio test, else -1; the plain
// scan in keypoint order (the lowest index wins a tie). p without keypoints: -1; with one: that one.
int32_t PlusProche(const TEtat& etat, int32_t k, int32_t p);

// The run's pair list: Couples gets NbCouples entries (i, j), i < j, in row-major order, one per true
// cell of the assembly table above its diagonal. An assembly table that does not hold NbCouples such
// cells is an EErreur.
void ConstruitCouples(TEtat& etat);

// The matching worker: pairs index, index + NbProcess, ... of Couples. For each pair (I, J) it writes
// "I - J" to standard output, then links every keypoint k of I to the keypoint m of J when m is the
// nearest of k in J and k the nearest of m in I, both passing the ratio test (slot J of k's link list,
// created at its first link with NbPhotos slots at -1). When the count of links reaches NbMin, the line
// "I - J    n" goes to Messages and worker 0 flushes the memo. Several workers may run at once.
// The links are those of the plain PlusProche scans, computed in one exact pass over all pairs of
// descriptors.
void ApparieCouples(TEtat& etat, IFenetre& fenetre, int64_t index);

// The matching phase's workers: ApparieCouples for the indexes 0..NbProcess-1 through the pool.
void PhaseAppariement(TEtat& etat, IFenetre& fenetre);

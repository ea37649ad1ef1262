#pragma once
#include <string>

#include "BudgetMemoire.h"
#include "ligaptmain.h"

// One whole run on the opened project: extraction, reading, pairs, matching, numbering, statistics and
// outputs, with its phases shown in the window and timed in the report.
void Calcul(TEtat& etat, IFenetre& fenetre);

// The extraction worker: photographs index, index + NbProcess, ... Worker 0 runs on the main thread
// and flushes the memo after each of its photographs. With a budget, no photograph is decoded and no
// extractor started before its estimated memory is reserved. A photograph whose extractor would start
// and could not fit even alone (MemoireExtracteur above the budget's bound, or without a budget above
// the memory available) is refused with EFormat before it is decoded, naming the smallest factor at
// which every photograph fits. Once a worker fails it interrupts the budget: the others, waiting for a
// reservation or between photographs, give up quietly, so that the failure raised is the first one.
void TraitePhotos(TEtat& etat, IFenetre& fenetre, int64_t index, TBudgetMemoire* budget = nullptr);

// Why a run of the chosen mode must not start ("" when it may): a subsampling factor below 1, a project
// left inconsistent by a failed opening, two photographs whose base names are equal or differ only in
// letter case, a reduced image too large for the extractor (or of no pixel at all), an extractor that
// would start and could not fit even alone in the memory available, or a file the run would write or
// keep (reduced image, keypoint file, tie-point file, report, assembly table) that links to a device or
// a pipe, that is one of the project's inputs (and would be written), or that is the same file as
// another of them or as the assembly table that a tie-point run reads. A refusal for size or memory
// names the smallest factor at which every photograph fits, or says that none does.
std::string RefusCalcul(const TEtat& etat, int32_t reduc);
// The same with the memory available given, in bytes (0 when unknown: no bound).
std::string RefusCalcul(const TEtat& etat, int32_t reduc, uint64_t disponible);

// Bytes an extractor may use for a reduced image of that size.
uint64_t MemoireExtracteur(int32_t largeurReduite, int32_t hauteurReduite);

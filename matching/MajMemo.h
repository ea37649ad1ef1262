#pragma once
#include "ligaptmain.h"

// Moves the pending lines into the memo (all of them, in order, in one step that excludes appending),
// brings the end of the log into view, processes pending events and steps the progress bar once.
void MajMemo(TEtat& etat, IFenetre& fenetre);

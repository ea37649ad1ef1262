#pragma once
// The real type of the labelled real edits and of the tie-point statistics: the 80-bit x87 extended real
// on Linux, a 64-bit double in the Windows build.
#include "Systeme.h"

#if LIGAPT_WINDOWS
using TReel = double;
#else
using TReel = long double;
#endif

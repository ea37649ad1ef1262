#pragma once
// <windows.h> as the platform layer wants it in the Windows build: without the min and max macros, and
// only its lean part. Nothing in the Linux build.
#include "Systeme.h"

#if LIGAPT_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

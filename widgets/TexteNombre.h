#pragma once
// The text rules of the labelled numeric edits, free of any toolkit so that they are tested alone and
// shared with the Windows build.
#include <cstdint>
#include <string>

#include "Reel.h"

// "%*d": the value in decimal, padded with blanks on the left to |f1| characters, never cut.
std::string TexteEntier(int32_t valeur, int32_t f1);

// "%*.*f" when f2 >= 0 (min(f2, 18) decimals), "%*.*g" with -f2 significant digits when f2 < 0
// (at most 17 on Linux, 15 in the Windows build; E notation outside -5 <= e <= p - 1), padded on the
// left to f1 characters, never cut. Exact digits, halfway cases to even (as the C library); "." always.
std::string TexteReel(TReel valeur, int32_t f1, int32_t f2);

// The integer read of an edit: leading blanks and tabs, optional sign, decimal digits, or hexadecimal
// after "$", "x", "X", "0x", "0X", binary after "%", octal after "&"; nothing after. At most 255
// characters; within 64 bits (signed for decimal, unsigned for the other bases); the low 32 bits kept.
// False for any other text.
bool LitEntierEdit(const std::string& texte, int32_t& valeur);
// The same, 0 for a text that is not an integer.
int32_t ValeurEntierEdit(const std::string& texte);

// The real read of an edit: leading blanks and tabs, optional sign, digits with at most one "." (".5"
// and "5." accepted), optional exponent; always "."; at most 255 characters. 0 for any other text.
TReel ValeurReelEdit(const std::string& texte);

#pragma once
// Translation of the resource strings from a gettext catalogue beside the program, a .po file or its
// binary form, a .mo file: each text whose French original is a msgid of the catalogue takes its msgstr.
// Without a catalogue the French texts stay.
#include <string>

// The language asked for: the value of "--lang", "--LANG" or "-l" (next argument or after "="), else
// the LANG value given (may be null); the codeset and modifier are dropped ("fr_FR.UTF-8" -> "fr_FR").
// "" when none is asked for, for the "C" and "POSIX" locales, and for a code that is not a plain one.
std::string LangueDemandee(int argc, char** argv, const char* lang_env);

// A code that can name a file: letters, digits, "_" and "-" only, so no path from the command line.
bool CodeLangueValide(const std::string& code);

// Loads the first of <dossierExe>/languages/ligapt.<langue>.po, ligapt.<langue>.mo, then the same with
// the first two letters of the code, and replaces the matching resource strings. Fuzzy entries, empty
// translations, plural forms and entries that cannot be parsed are ignored, and so is a translation
// that Formate could not format from the original's arguments. A damaged .mo is ignored whole, as if
// absent. Never throws. True when a catalogue was read.
bool ChargeTraduction(const std::string& dossierExe, const std::string& langue);

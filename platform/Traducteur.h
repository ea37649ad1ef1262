#pragma once
// Translation of the resource strings from a gettext .po file beside the program: each text whose French
// original is a msgid of the file takes its msgstr. Without a file the French texts stay.
#include <string>

// The language asked for: the value of "--lang", "--LANG" or "-l" (next argument or after "="), else
// the LANG value given (may be null); the codeset and modifier are dropped ("fr_FR.UTF-8" -> "fr_FR").
// "" when none is asked for, or for the "C" and "POSIX" locales.
std::string LangueDemandee(int argc, char** argv, const char* lang_env);

// Loads <dossierExe>/languages/ligapt.<langue>.po, or else ligapt.<first two letters>.po, and replaces
// the matching resource strings. Fuzzy entries, empty translations, plural forms and entries that cannot
// be parsed are ignored, and so is a translation whose printf placeholders differ from the original's
// (it would break the formatting of the text). True when a file was read.
bool ChargeTraduction(const std::string& dossierExe, const std::string& langue);

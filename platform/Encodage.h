#pragma once
// Conversion of a UTF-8 text to the console's encoding: the codeset named after the dot of LC_ALL,
// LC_MESSAGES or LANG (the first one set and not empty), determined once; unchanged when that is UTF-8
// or when no codeset is named. Thread-safe.
#include <string>

std::string Utf8VersSysteme(const std::string& texte);

// The codeset that the first of the three values that is set and not empty names after its dot, without
// an "@modifier" ("fr_FR.ISO-8859-15@euro" gives "ISO-8859-15"); empty when it names none ("C", "fr_FR").
// Null pointers count as unset.
std::string CodesetConsole(const char* lcAll, const char* lcMessages, const char* lang);

// True for "UTF-8", "utf8", "Utf_8"... in any case, with or without a dash or an underscore.
bool EstUtf8(const std::string& codeset);

// `texte`, taken as UTF-8, converted to `codeset`. Unchanged when the codeset is empty, UTF-8 or unknown
// to the system. A character that the codeset lacks is transliterated where the system can ("€" may
// become "EUR"), otherwise replaced by "?", as is a byte that is not valid UTF-8: the rest of the text is
// always converted.
std::string ConvertitUtf8(const std::string& texte, const std::string& codeset);

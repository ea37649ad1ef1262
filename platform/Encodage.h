#pragma once
// Conversion of a UTF-8 text to the console's encoding: on Linux the codeset named after the dot of
// LC_ALL, LC_MESSAGES or LANG (the first one set), determined once; unchanged when that is UTF-8 or
// when no codeset is named. Thread-safe.
#include <string>

std::string Utf8VersSysteme(const std::string& texte);

#pragma once
// The end text of a run has the form of the minutes and seconds taken; the time itself depends on the
// machine, so the tests check the form only.
#include <regex>
#include <string>

inline bool EstTexteDeFin(const std::string& texte) {
    static const std::regex forme("--- Terminé --- ( [0-9]|[1-9][0-9]+)'( [0-9]|[1-5][0-9])\"");
    return std::regex_match(texte, forme);
}

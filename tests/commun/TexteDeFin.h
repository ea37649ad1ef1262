#pragma once
// The end text of a run has the form of the minutes and seconds taken; the time itself depends on the
// machine, so the tests check the form only.
#include <string>

inline bool EstTexteDeFin(const std::string& texte) {
    const std::string debut = "--- Terminé --- ";
    const size_t apostrophe = texte.find('\'', debut.size());
    if (texte.rfind(debut, 0) != 0 || apostrophe == std::string::npos || texte.size() != apostrophe + 4 ||
        texte.back() != '"')
        return false;
    const auto chiffres = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    // A number right-aligned in two characters, padded with a blank; the minutes may be longer.
    const auto champ = [&](const std::string& s) {
        return s.size() >= 2 &&
               (s[0] == ' ' ? s.size() == 2 && chiffres(s.substr(1)) : s[0] != '0' && chiffres(s));
    };
    const std::string minutes = texte.substr(debut.size(), apostrophe - debut.size());
    const std::string secondes = texte.substr(apostrophe + 1, 2);
    return champ(minutes) && champ(secondes) && secondes[0] <= '5';
}

#include "SyntaxeTableau.h"

namespace {

constexpr const char* Isoles = ":>";

} // namespace

std::vector<TChamp> DecoupeLigneTableau(const std::string& ligne) {
    return DecoupeChamps(ligne, Isoles);
}

bool EstOperateur(const TChamp& item, char op) {
    return !item.Guillemets && item.Texte.size() == 1 && item.Texte[0] == op;
}

std::string NomPourTableau(const std::string& nom) {
    // ":" and ">" are quoted by the split's own rule; "*" is an operator only as a whole item.
    return nom == "*" ? EntreGuillemets(nom) : ChampEcrit(nom, Isoles);
}

bool TientSurUneLigne(const std::string& nom) {
    return nom.find_first_of("\r\n") == std::string::npos;
}

// Placeholder until the console-encoding conversion lands: text returned unchanged.
#include "Encodage.h"

std::string Utf8VersSysteme(const std::string& texte) {
    return texte;
}

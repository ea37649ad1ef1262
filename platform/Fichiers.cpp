#include "Fichiers.h"

#include <sys/stat.h>

bool FichierExiste(const std::string& nom) {
    struct stat s {};
    return !nom.empty() && ::stat(nom.c_str(), &s) == 0 && !S_ISDIR(s.st_mode);
}

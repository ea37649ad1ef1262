#pragma once
#include <cstdio>
#include <memory>
#include <string>

// A C stream closed when it goes out of scope.
struct TFermeFichier {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFichierC = std::unique_ptr<std::FILE, TFermeFichier>;

// True when a file (not a folder) exists under that name.
bool FichierExiste(const std::string& nom);

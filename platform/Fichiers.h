#pragma once
#include <string>

// True when a file (not a folder) exists under that name.
bool FichierExiste(const std::string& nom);

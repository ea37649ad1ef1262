#pragma once
// Program start, before any window exists.
#include <functional>
#include <string>

// The extractor's path: the executable's folder, "/", "Siftpp_kwz", its extension replaced by ".LINUX"
// (".exe" in the Windows build). The extension is looked for only after the last delimiter, so a
// folder name holding a dot changes nothing.
std::string CheminExtracteur(const std::string& cheminExecutable);

// The help file beside the executable.
std::string CheminAide(const std::string& cheminExecutable);

// Sets NomSift. When no extractor lies there, shows "Fichier introuvable %s" with its path through
// `boite` and returns false: the program must then end with exit code 0 and no window.
bool VerifieExtracteur(const std::string& cheminExecutable,
                       const std::function<void(const std::string&)>& boite);

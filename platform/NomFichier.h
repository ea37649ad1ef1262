#pragma once
// File-name operations. Both "/" and "\" are folder separators on every system, because project files
// travel between Windows and Linux machines.
#include <string>

// Index of the dot that starts the extension (the last "." after the last separator), or npos.
size_t PositionExtension(const std::string& nom);

// The extension with its dot ("" when there is none).
std::string ExtensionDe(const std::string& nom);

// The name without its extension (folder part kept).
std::string SansExtension(const std::string& nom);

// The name with its extension replaced by `ext` (appended when there is none).
std::string ChangeExtension(const std::string& nom, const std::string& ext);

// The part after the last separator.
std::string PartieNom(const std::string& nom);

// The folder part, without the trailing separator ("" when there is none).
std::string PartieDossier(const std::string& nom);

// Derived file of a photograph or of the project: base name (no folder, no extension), then the run's
// suffix, then `ext`. The result has no folder: derived files lie in the current directory, the
// project's folder.
std::string NomFichier(const std::string& nom, const std::string& ext, const std::string& suffixe);

// Letter case as the assembly table's name lookup ignores it, byte by byte. Two names are equal without
// regard to case exactly when their NomSansCasse are equal.
std::string NomSansCasse(const std::string& nom);
bool EgalSansCasse(const std::string& a, const std::string& b);

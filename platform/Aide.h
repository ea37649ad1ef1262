#pragma once
// The application's help file in the system's help viewer. Only the Windows build has one (the HTML
// Help viewer); elsewhere the call does nothing.
#include <cstdint>
#include <string>

// The HTML Help command that opens the help file's index.
inline constexpr unsigned CommandeIndexAide = 2;

// Opens `fichier` in the HTML Help viewer with `commande` and its data word, the window
// `fenetreProprietaire` (a HWND, may be null) as the owner. True when the viewer took the command;
// always false outside the Windows build. The viewer reads the data word as the command defines it: for
// the index command, 0 or the address of a NUL-terminated keyword to select (any other number would be
// read as an address).
bool OuvreAide(const std::string& fichier, void* fenetreProprietaire, unsigned commande, uintptr_t donnee);

#pragma once
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

// Creates a new folder "<prefixe>-XXXXXX" under the system's temporary folder and returns its path.
// Portable stand-in for mkdtemp: create_directory fails on a name already taken, so no two callers
// share a folder.
inline std::filesystem::path CreeDossierTemporaire(const std::string& prefixe) {
    static const char chiffres[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 alea(std::random_device{}());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int essai = 0; essai < 1000; ++essai) {
        std::string nom = prefixe + "-";
        for (int i = 0; i < 6; ++i)
            nom += chiffres[alea() % (sizeof chiffres - 1)];
        std::error_code ec;
        if (std::filesystem::create_directory(base / nom, ec))
            return base / nom;
        if (ec)
            throw std::runtime_error("création d'un dossier temporaire dans " + base.string() + " : " +
                                     ec.message());
    }
    throw std::runtime_error("pas de nom libre pour un dossier temporaire dans " + base.string());
}

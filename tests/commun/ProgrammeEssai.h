#pragma once
// The test program started in place of the extractor (tests/outils/ProgrammeEssai.cpp), and the setting
// of the environment variables it reads.
#include <cstdlib>
#include <filesystem>
#include <string>

// Its absolute path, taken before any test changes the current directory (in the Windows build the
// path that the build gives has no drive).
inline const std::string CheminProgrammeEssai =
    std::filesystem::absolute(LIGAPT_PROGRAMME_ESSAI).make_preferred().string();

// Sets a variable of the environment that started programs inherit; an empty value removes it.
inline void DefinitVariable(const std::string& nom, const std::string& valeur) {
#if defined(_WIN32)
    _putenv_s(nom.c_str(), valeur.c_str());
#else
    if (valeur.empty())
        unsetenv(nom.c_str());
    else
        setenv(nom.c_str(), valeur.c_str(), 1);
#endif
}

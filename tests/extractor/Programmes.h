/*
 * Helpers shared by the extractor and scene tests. They hold the paths of the two programs under
 * test, built from LIGAPT_BIN_DIR, and a spawn that runs one program directly, with no shell, its
 * standard error sent to a journal file and an optional working folder. They also hold a reader
 * that decodes and checks a keypoint file. A keypoint file is an 8-byte header of two
 * little-endian 32-bit integers, the count and 128, followed by that many records of
 * TailleEnregistrement bytes.
 */
#pragma once
// Running the programs under test and reading what they leave.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "DossierTemporaire.h"
#include "LancementProgramme.h"

extern char** environ;

namespace fs = std::filesystem;

namespace programmes {

const std::string ProgrammeExtracteur = LIGAPT_BIN_DIR "/Siftpp_kwz.LINUX";
const std::string ProgrammeScene = LIGAPT_BIN_DIR "/genere_scene";
// One record is four 4-byte floats (16 bytes) plus the 128-byte descriptor, 144 in all.
constexpr size_t TailleEnregistrement = 144;

struct TResultat {
    int Statut; // exit status, or the negated signal number
    std::string Erreur;
};

inline void EcritFichier(const fs::path& nom, const std::string& contenu) {
    std::ofstream f(nom, std::ios::binary);
    f.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
    // ASSERT_TRUE returns from this helper only; the calling test goes on after the failure is
    // recorded.
    ASSERT_TRUE(f.good()) << nom;
}

// Runs `programme` with `arguments`, standard error captured in `journal`.
inline TResultat Lance(const std::string& programme, const std::vector<std::string>& arguments,
                       const fs::path& journal, const fs::path& repertoire = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is opened in the child with O_TRUNC, so the journal read back afterwards holds
    // this run's messages only.
    posix_spawn_file_actions_addopen(&actions, 2, journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!repertoire.empty())
        posix_spawn_file_actions_addchdir_np(&actions, repertoire.c_str());
    TArgumentsProgramme argv(programme, arguments);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.Argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        ADD_FAILURE() << "posix_spawn " << programme << " : " << std::strerror(r);
        // -1000 keeps a failed spawn apart from any exit status and from a negated signal number.
        return {-1000, ""};
    }
    return {AttendFinProgramme(pid), LitFichier(journal)};
}

inline uint32_t Lit32(const std::string& octets, size_t position) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(octets[position + static_cast<size_t>(i)]);
    return v;
}

struct TCle {
    float X, Y, Orientation, Echelle;
    std::array<unsigned char, 128> Descripteur;
};

// Reads a keypoint file as the extractor leaves it, checking its layout.
inline std::vector<TCle> LitCles(const fs::path& nom) {
    const std::string octets = LitFichier(nom);
    EXPECT_GE(octets.size(), 8u) << nom;
    if (octets.size() < 8)
        return {};
    const auto n = static_cast<int32_t>(Lit32(octets, 0));
    EXPECT_EQ(static_cast<int32_t>(Lit32(octets, 4)), 128) << nom;
    EXPECT_GE(n, 0) << nom;
    // The size must match the header's count, e.g. n = 2 gives 8 + 2 * 144 = 296 bytes; a negative
    // count is measured as 0.
    EXPECT_EQ(octets.size(), 8 + TailleEnregistrement * static_cast<size_t>(std::max(n, 0))) << nom;
    std::vector<TCle> cles;
    // Walks whole records by the file's size, not by n, so after a mismatch already reported the
    // records present are still returned.
    for (size_t p = 8; p + TailleEnregistrement <= octets.size(); p += TailleEnregistrement) {
        TCle c{};
        c.X = std::bit_cast<float>(Lit32(octets, p));
        c.Y = std::bit_cast<float>(Lit32(octets, p + 4));
        c.Orientation = std::bit_cast<float>(Lit32(octets, p + 8));
        c.Echelle = std::bit_cast<float>(Lit32(octets, p + 12));
        std::memcpy(c.Descripteur.data(), octets.data() + p + 16, 128);
        cles.push_back(c);
    }
    return cles;
}

} // namespace programmes

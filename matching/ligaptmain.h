#pragma once
// Tie-point matching: the opened project and the state of the runs. The window owns one TEtat and
// passes it by reference, so that every test starts from a fresh state.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Erreurs.h"
#include "Fenetre.h"
#include "FichierSortie.h"
#include "MatchPhoto.h"

constexpr uint8_t ModeTableau = 0; // assembly-table run
constexpr uint8_t ModeLiaison = 1; // tie-point run

// The suffix of the derived files of a kind of run.
inline std::string SuffixeDuMode(uint8_t mode) {
    return mode == ModeTableau ? "-TA" : "";
}

// A photograph name that the project does not list (assembly-table reading only).
class ENoPhoto : public EErreur {
public:
    using EErreur::EErreur;
};

// One entry of the photograph list: the name without its extension, and its photograph.
struct TEntreePhoto {
    std::string Texte;
    std::unique_ptr<TPhoto> Photo;
};

// The pending memo lines. Appending (any worker) and taking everything out (main thread) exclude each
// other.
class TMessages {
public:
    void Ajoute(std::string ligne) {
        std::lock_guard<std::mutex> verrou(Verrou);
        Lignes.push_back(std::move(ligne));
    }
    std::vector<std::string> PrendTout() {
        std::lock_guard<std::mutex> verrou(Verrou);
        std::vector<std::string> r;
        r.swap(Lignes);
        return r;
    }
    bool Vide() {
        std::lock_guard<std::mutex> verrou(Verrou);
        return Lignes.empty();
    }

private:
    std::mutex Verrou;
    std::vector<std::string> Lignes;
};

// Pair marks: Assemblage[i][j] with i < j true means the next run matches photographs i and j. One bit
// per cell, each row starting on a word of its own, so that a project of 65536 photographs takes 512 MiB
// and the rows are read and written a word at a time.
class TAssemblage {
public:
    void Dimensionne(int32_t n) {
        N = n < 0 ? 0 : n;
        MotsParLigne = (static_cast<size_t>(N) + BitsParMot - 1) / BitsParMot;
        Mots.assign(static_cast<size_t>(N) * MotsParLigne, 0);
    }
    int32_t Taille() const { return N; }
    // Every pair marked: each cell off the diagonal true, the diagonal false (and the bits past a row's
    // last column, which nothing reads).
    void MarqueTout() {
        std::fill(Mots.begin(), Mots.end(), ~uint64_t{0});
        for (int32_t i = 0; i < N; ++i)
            Ecrit(i, i, false);
    }
    bool Lit(int32_t i, int32_t j) const { return (Mots[Index(i, j)] & Bit(j)) != 0; }
    void Ecrit(int32_t i, int32_t j, bool v) {
        uint64_t& mot = Mots[Index(i, j)];
        mot = v ? (mot | Bit(j)) : (mot & ~Bit(j));
    }
    // Cells premier..dernier of row i (none when dernier < premier), all columns of the table.
    void EcritPlage(int32_t i, int32_t premier, int32_t dernier, bool v) {
        for (int64_t j = premier; j <= dernier;) {
            const int64_t fin = std::min<int64_t>(dernier, j | (BitsParMot - 1)); // the end of j's word
            const uint64_t masque =
                (~uint64_t{0} << (j % BitsParMot)) & (~uint64_t{0} >> (BitsParMot - 1 - fin % BitsParMot));
            uint64_t& mot = Mots[Index(i, static_cast<int32_t>(j))];
            mot = v ? (mot | masque) : (mot & ~masque);
            j = fin + 1;
        }
    }
    // Number of marked cells (i, j) with j > i.
    int64_t NbMarquesApres(int32_t i) const {
        int64_t n = 0;
        for (size_t m = MotDeColonne(i + 1); m < MotsParLigne; ++m)
            n += std::popcount(MotApres(i, m));
        return n;
    }
    // f(j) for each marked cell (i, j) with j > i, in increasing j.
    template <class F> void PourChaqueMarqueApres(int32_t i, F&& f) const {
        for (size_t m = MotDeColonne(i + 1); m < MotsParLigne; ++m)
            for (uint64_t mot = MotApres(i, m); mot != 0; mot &= mot - 1)
                f(static_cast<int32_t>(m * BitsParMot + static_cast<size_t>(std::countr_zero(mot))));
    }

private:
    static constexpr size_t BitsParMot = 64;
    static size_t MotDeColonne(int32_t j) { return static_cast<size_t>(j) / BitsParMot; }
    // Word m of row i keeping only the columns after i that the table has.
    uint64_t MotApres(int32_t i, size_t m) const {
        uint64_t mot = Mots[static_cast<size_t>(i) * MotsParLigne + m];
        if (m == MotDeColonne(i + 1))
            mot &= ~uint64_t{0} << (static_cast<size_t>(i + 1) % BitsParMot);
        const size_t fin = (m + 1) * BitsParMot;
        if (fin > static_cast<size_t>(N))
            mot &= ~uint64_t{0} >> (fin - static_cast<size_t>(N));
        return mot;
    }
    size_t Index(int32_t i, int32_t j) const {
        return static_cast<size_t>(i) * MotsParLigne + MotDeColonne(j);
    }
    static uint64_t Bit(int32_t j) { return uint64_t{1} << (static_cast<size_t>(j) % BitsParMot); }
    int32_t N = 0;
    size_t MotsParLigne = 0;
    std::vector<uint64_t> Mots;
};

struct TEtat {
    // The opened project.
    std::vector<TEntreePhoto> ListePhotos;
    int32_t NbPhotos = 0;
    std::string NomCvn;
    std::string NomPoints;
    std::string NomTas;
    TFichierSortie FSortie; // the report
    // True only after a complete opening; false from the moment an opening starts to free the previous
    // project. A run must not start while it is false: the list and the tables may disagree.
    bool ProjetCoherent = false;
    // True while a project is being read: the events processed meanwhile must not start a second
    // opening, a run or a change of mode.
    bool OuvertureEnCours = false;

    // The keypoint table.
    TKey Keys;
    TIKey IKeys;
    int32_t Total = 0;
    int32_t Pas = 0;
    std::string Msg;

    // The assembly table and the run's pairs.
    TAssemblage Assemblage;
    int32_t NbCouples = 0;
    TIKey Couples;

    // The runs.
    uint8_t Mode = ModeTableau;
    std::string Suffixe;
    int32_t Reduc = 0;
    int32_t NbProcess = 0;
    int32_t NbMin = 0;
    int32_t NbPoints = 0;
    int32_t NumInit = 0;
    TMessages Messages;
    TBarreProgression Barre;
};

#pragma once
// The per-point tables of a run and the per-point blocks of the report.
#include <cstdint>
#include <vector>

#include "Fenetre.h"
#include "ligaptmain.h"

// Tables indexed by tie-point number - 1 (every number given since the program started) and by
// photograph. Created zero-filled by CalculeStatistiques; each table is released as soon as the outputs
// no longer need it, and whatever is left goes with the object.
struct TTablesPoints {
    int32_t NbPoints = 0;
    int32_t NbPhotos = 0;
    std::vector<int32_t> Multiplicite; // keys bearing the number (keys, not photographs)
    std::vector<int32_t> PremPhoto;    // first photograph holding the number, 0 when none
    std::vector<int32_t> ClePoint;     // NbPoints rows of NbPhotos: key of the photograph, -1 for none
    std::vector<int32_t> Commun;       // NbPhotos rows of NbPhotos: points shared by p < q

    // Sizes and clears every table. Raises EErreur when ClePoint would be absurdly large or cannot be had.
    void Cree(int32_t nbPoints, int32_t nbPhotos);

    int32_t& Cle(int32_t n, int32_t p) { return ClePoint[Index(n, NbPhotos, p)]; }
    int32_t Cle(int32_t n, int32_t p) const { return ClePoint[Index(n, NbPhotos, p)]; }
    int32_t& Communs(int32_t p, int32_t q) { return Commun[Index(p, NbPhotos, q)]; }
    int32_t Communs(int32_t p, int32_t q) const { return Commun[Index(p, NbPhotos, q)]; }

    void LibereClePoint() { std::vector<int32_t>().swap(ClePoint); }
    void LibereMultiplicite() {
        std::vector<int32_t>().swap(Multiplicite);
        std::vector<int32_t>().swap(PremPhoto);
    }
    void LibereCommun() { std::vector<int32_t>().swap(Commun); }
    void Libere() {
        LibereClePoint();
        LibereMultiplicite();
        LibereCommun();
    }

private:
    static size_t Index(int32_t ligne, int32_t largeur, int32_t colonne) {
        return static_cast<size_t>(ligne) * static_cast<size_t>(largeur) + static_cast<size_t>(colonne);
    }
};

// Builds the tables from the numbered keys, reads "Numéro initial" into NumInit and the two tolerances,
// corrects the orientations by whole turns, sets the keys' Ok flags and writes one block per tie point
// of multiplicity 2 or more to the report. Releases ClePoint, then resets the progress bar and the phase
// label.
void CalculeStatistiques(TEtat& etat, IFenetre& fenetre, TTablesPoints& tables);

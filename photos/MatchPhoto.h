#pragma once
// One photograph of the opened project, its reduced image and its keypoint file.
#include <cstdint>
#include <string>

#include "Cles.h"

class TBudgetMemoire;

// Path of the keypoint extractor, set once at start before any window exists.
extern std::string NomSift;

// What one keypoint file's reading leaves for the memo and the report.
struct TLectureCles {
    std::string Erreur; // "Erreur lecture ..." when a record failed (memo only), else empty
    std::string Resume; // the summary line (memo, then report)
};

class TPhoto {
public:
    std::string Ext;           // extension of Nom with its dot, "" when none
    std::string FichierCamera; // camera file as written in the project
    std::string Nom;           // the photograph's file name as written in the project
    int32_t Param1 = 0;
    int32_t Param2 = 0;
    int32_t Rotation = 0;
    int32_t Largeur = 0; // full size, after the exchange for rotation codes 2 and 4
    int32_t Hauteur = 0;
    int32_t LargeurReduite = 0;
    int32_t HauteurReduite = 0;
    float FacteurX = 0; // full-size pixels per reduced pixel
    float FacteurY = 0;
    int32_t NbKeys = 0;

    // Computes the reduced size and factors, then writes or reuses the reduced image
    // NomFichier(Nom, ".pgm", suffixe) in the current directory. The memory the photograph's decoding
    // needs is reserved in `budget` first, when there is one, until the reduced image is written. The
    // line "Création <reduced image>" goes to standard output just before the pixels are decoded.
    void FaitPgm(int32_t reduc, const std::string& suffixe, TBudgetMemoire* budget = nullptr);
    // Keeps a valid keypoint file or has the extractor write one; sets NbKeys.
    void CalculKey(const std::string& suffixe);
    // Reads the keypoint file into Keys from IKeys[index].Deb on, keeping the last of every `pas`
    // records and never more than `reserve`; sets IKeys[index].Fin.
    TLectureCles LitKeyBinaire(int32_t index, TKey& keys, TIKey& ikeys, int32_t pas, int32_t reserve,
                               const std::string& suffixe) const;
};

#pragma once
// What the core needs of the window. The main window implements it; tests implement it with a
// recording fake. Every call is made on the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Reel.h"

// The progress bar as the run drives it. Kept in our own code because a QProgressBar drops a value
// above its maximum and shows a busy indicator for a 0..0 range.
struct TBarreProgression {
    int32_t Max = 100;
    int32_t Pas = 1;
    int32_t Position = 0;
    // One step, held within 0..Max (it never wraps to the minimum).
    void Avance() {
        int64_t p = static_cast<int64_t>(Position) + Pas;
        if (p > Max)
            p = Max;
        if (p < 0)
            p = 0;
        Position = static_cast<int32_t>(p);
    }
};

class IFenetre {
public:
    virtual ~IFenetre() = default;

    // The memo: lines appended at its end, then the end of the log brought into view and repainted.
    virtual void AjouteMemo(const std::vector<std::string>& lignes) = 0;
    virtual void MemoVersFin() = 0;
    // The phase label.
    virtual void EcritLabel(const std::string& texte) = 0;
    // Repaints what needs it at once, without processing other events.
    virtual void Repeint() = 0;
    // Processes every pending window event.
    virtual void TraiteEvenements() = 0;
    // Hourglass (true) or arrow (false).
    virtual void Sablier(bool actif) = 0;
    virtual void MontreBarre(const TBarreProgression& barre) = 0;
    // A modal box with the text and an OK button; returns once it is closed.
    virtual void Message(const std::string& texte) = 0;

    // The parameters, read from their edit boxes when they are needed (a text that is not a number
    // reads as 0).
    virtual int32_t LitReduc() = 0;   // "Sous-échantillonnage"
    virtual int32_t LitNSift() = 0;   // "Nb maxi de points Sift"
    virtual int32_t LitMinPt() = 0;   // "Nombre minimum"
    virtual int32_t LitNumInit() = 0; // "Numéro initial"
    virtual void EcritNumInit(int32_t valeur) = 0;
    virtual TReel LitTolE() = 0;  // "Tolérance d'échelle (%)"
    virtual TReel LitTolO() = 0;  // "Tolérance d'orientation (gr)"
    virtual bool CBTACoche() = 0; // "Lire le tableau d'assemblage"
};

#pragma once
// Opening of a project: the project file, its points file and its camera files are read into the state.
#include <cstdint>
#include <string>

#include "Fenetre.h"
#include "ligaptmain.h"

enum class TResultatOuverture {
    Complete,        // the project is loaded: the window enables the parameters and the mode buttons
    CameraManquante, // a camera file is missing: the message is shown, the window must close
};

// The most photographs a project may hold: the count of pairs, N(N - 1)/2, must fit NbCouples.
constexpr int32_t NbPhotosMax = 65536;

// Opens the project file `nomCvn` (as the open dialog returns it) into `etat`: frees the previous
// photographs, makes the project's folder the current directory, reads the photographs, proposes
// "Numéro initial" from the points file, creates the report (refused when it is one of the files just
// read) and marks every pair. Any other failure
// raises an EErreur naming the file and the line; the photographs read so far stay in the list, while
// NbPhotos, IKeys, Assemblage and the report are those of the previous project, which
// etat.ProjetCoherent (false) marks as unusable. While the opening runs, etat.OuvertureEnCours is true:
// the events it lets the window process must not start an opening, a run or a change of mode; a run
// never starts while etat.ProjetCoherent is false.
TResultatOuverture OuvreProjet(TEtat& etat, IFenetre& fenetre, const std::string& nomCvn);

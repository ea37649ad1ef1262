/*
 * Drains the state's pending messages into the window's log and steps the progress bar.
 */
#include "MajMemo.h"

void MajMemo(TEtat& etat, IFenetre& fenetre) {
    const std::vector<std::string> lignes = etat.Messages.PrendTout();
    fenetre.AjouteMemo(lignes);
    fenetre.MemoVersFin();
    fenetre.TraiteEvenements();
    etat.Barre.Avance();
    fenetre.MontreBarre(etat.Barre);
}

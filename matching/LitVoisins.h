#pragma once
#include "ligaptmain.h"

// Reads the assembly table NomTas when "Lire le tableau d'assemblage" is ticked and the file exists,
// replacing the marks of each photograph that begins one of its lines, then recounts NbCouples. A bad
// line is reported in a message box and reading goes on with the next line.
void LitVoisins(TEtat& etat, IFenetre& fenetre);

// Number of marked pairs i < j.
int32_t CompteCouples(const TAssemblage& assemblage);

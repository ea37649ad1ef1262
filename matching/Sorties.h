#pragma once
// The outputs of a run: the tie-point file, the report's two closing tables and the assembly-table file.
#include <string>

#include "Statistiques.h"
#include "ligaptmain.h"

// The tie-point file NomFichier(NomCvn, "-match.cvn", Suffixe) in the project's block layout, with the
// points of multiplicity 2 or more. Written under a temporary name and put in place only once complete:
// a failure raises EFichier naming the file and leaves the old file as it was.
void EcritFichierPoints(TEtat& etat, const TTablesPoints& tables);

// The report table "Multiplicité"; then releases Multiplicite and PremPhoto.
void EcritMultiplicite(TEtat& etat, TTablesPoints& tables);

// The report table "Points communs".
void EcritPointsCommuns(TEtat& etat, const TTablesPoints& tables);

// The assembly-table file NomTas: for each photograph but the last, the later ones with which it shares
// at least NbMin points. Replaces the old file only once complete; then releases Commun.
void EcritVoisins(TEtat& etat, TTablesPoints& tables);

// A photograph name as a line of a project block must hold it to be read back unchanged: in double
// quotes (doubled inside) when it is empty, holds a blank, a control character or a comma, or begins
// with a double quote; as held otherwise.
std::string NomPourProjet(const std::string& nom);

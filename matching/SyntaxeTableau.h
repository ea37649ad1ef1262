#pragma once
// The line syntax of the assembly-table file, one definition for its reader and its writer. The items of
// a line are the fields of the project files' split, ":" and ">" standing as items of their own outside
// double quotes. An item written without quotes that is "*", ":" or ">" is an operator; any other item,
// every quoted one included, is a name (or a count after ">").
#include <string>
#include <vector>

#include "LecteurTexte.h"

std::vector<TChamp> DecoupeLigneTableau(const std::string& ligne);

// True when the item is the operator `op` ('*', ':' or '>').
bool EstOperateur(const TChamp& item, char op);

// A name as an item that DecoupeLigneTableau gives back as that name, never as an operator: as it is
// when it can be, otherwise in double quotes (those inside doubled). A name holding a line end cannot
// be written: the caller refuses it (see TientSurUneLigne).
std::string NomPourTableau(const std::string& nom);

// False when the name holds a line end, which no item can hold.
bool TientSurUneLigne(const std::string& nom);

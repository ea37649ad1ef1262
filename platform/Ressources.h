#pragma once
// The program's texts, in one table that the translator can replace (French originals, UTF-8).
#include <string>
#include <vector>

extern std::string rsfichierintro;  // "Fichier introuvable %s"
extern std::string rscration;       // "Création "
extern std::string rslecturepoints; // "Lecture des points d'intérêt"
extern std::string rserreurlectur;  // "Erreur lecture %d %12.2f %12.2f"
extern std::string rscalculinteret; // "--- Calcul des points d'intérêt ---"
extern std::string rslecturepoint;  // "--- Lecture points d'intérêt ---"
extern std::string rsappariement;   // "--- Appariement ---"
extern std::string rsecrituredesr;  // "--- Ecriture des résultats ---"
extern std::string rsnumrotation;   // "Numérotation"
extern std::string rssorties;       // "Sorties"
extern std::string rstermin;        // "--- Terminé --- %2d'%2d\""
extern std::string rstableaudasse;  // "Tableau d'assemblage"
extern std::string rsanomalielign;  // "Anomalie ligne %d Champ %d"
extern std::string rspasdephotoli;  // "Pas de photo ligne %d %s"
extern std::string rsmultiplicite;  // "Multiplicité"
extern std::string rspointscommuns; // "Points communs"
extern std::string rsnombremaxide;  // "Nombre maxi de process "
// "Numéro initial non proposé : le fichier de points %s va jusqu'au numéro %d"
extern std::string rsnuminitnonpropose;

// The window's texts.
extern std::string rstitrefenetre;  // "Appariement de points d'intérêt"
extern std::string rsparametres;    // "Paramètres"
extern std::string rsnumeroinitial; // "Numéro initial"
extern std::string rstolechelle;    // "Tolérance d'échelle (%)"
extern std::string rstolorient;     // "Tolérance d'orientation (gr)"
extern std::string rsnbmaxisift;    // "Nb maxi de points Sift"
extern std::string rscalcul;        // "Calcul"
extern std::string rsliretableau;   // "Lire le tableau d'assemblage"
extern std::string rssousechant;    // "Sous-échantillonnage"
extern std::string rsnombreminimum; // "Nombre minimum"
extern std::string rsfichiercvn;    // "Fichier .cvn"
extern std::string rspointsliaison; // "Points de liaison"
extern std::string rsquitter;       // "Quitter"

// Every text of the table, for the translator.
std::vector<std::string*> ToutesLesRessources();

// The French original of a text of the table, whatever a translation made of it; nullptr for any other
// string (the text is known by its address, not its content).
const std::string* TexteOriginal(const std::string& texte);

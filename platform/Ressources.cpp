/*
 * Defines the program's texts as global strings initialised with their French originals, lists
 * their addresses in one table, and keeps a copy of each text as it stood at start-up.
 * ToutesLesRessources gives the translator every text to replace, and TexteOriginal finds a text's
 * original by the text's position in that table. Originaux and the table match by index, so both
 * depend on the single order written in ToutesLesRessources.
 */
#include "Ressources.h"

std::string rsfichierintro = "Fichier introuvable %s";
std::string rscration = "Création ";
std::string rslecturepoints = "Lecture des points d'intérêt";
std::string rserreurlectur = "Erreur lecture %d %12.2f %12.2f";
std::string rscalculinteret = "--- Calcul des points d'intérêt ---";
std::string rslecturepoint = "--- Lecture points d'intérêt ---";
std::string rsappariement = "--- Appariement ---";
std::string rsecrituredesr = "--- Ecriture des résultats ---";
std::string rsnumrotation = "Numérotation";
std::string rssorties = "Sorties";
std::string rstermin = "--- Terminé --- %2d'%2d\"";
std::string rstableaudasse = "Tableau d'assemblage";
std::string rsanomalielign = "Anomalie ligne %d Champ %d";
std::string rspasdephotoli = "Pas de photo ligne %d %s";
std::string rsmultiplicite = "Multiplicité";
std::string rspointscommuns = "Points communs";
std::string rsnombremaxide = "Nombre maxi de process ";
std::string rsnuminitnonpropose =
    "Numéro initial non proposé : le fichier de points %s va jusqu'au numéro %d";

std::string rstitrefenetre = "Appariement de points d'intérêt";
std::string rsparametres = "Paramètres";
std::string rsnumeroinitial = "Numéro initial";
std::string rstolechelle = "Tolérance d'échelle (%)";
std::string rstolorient = "Tolérance d'orientation (gr)";
std::string rsnbmaxisift = "Nb maxi de points Sift";
std::string rscalcul = "Calcul";
std::string rsliretableau = "Lire le tableau d'assemblage";
std::string rssousechant = "Sous-échantillonnage";
std::string rsnombreminimum = "Nombre minimum";
std::string rsfichiercvn = "Fichier .cvn";
std::string rspointsliaison = "Points de liaison";
std::string rsquitter = "Quitter";

// The position in this list is the index into Originaux, so adding a text means defining it above
// Originaux and adding its address here. There are 31 entries, with rsnuminitnonpropose last at
// index 30 even though it is defined earlier.
std::vector<std::string*> ToutesLesRessources() {
    return {&rsfichierintro,     &rscration,       &rslecturepoints, &rserreurlectur,  &rscalculinteret,
            &rslecturepoint,     &rsappariement,   &rsecrituredesr,  &rsnumrotation,   &rssorties,
            &rstermin,           &rstableaudasse,  &rsanomalielign,  &rspasdephotoli,  &rsmultiplicite,
            &rspointscommuns,    &rsnombremaxide,  &rstitrefenetre,  &rsparametres,    &rsnumeroinitial,
            &rstolechelle,       &rstolorient,     &rsnbmaxisift,    &rscalcul,        &rsliretableau,
            &rssousechant,       &rsnombreminimum, &rsfichiercvn,    &rspointsliaison, &rsquitter,
            &rsnuminitnonpropose};
}

namespace {
// Copied when the program starts, before the translator can replace any text: this must stay below
// every text of the table (a file's variables are initialised in their order).
const std::vector<std::string> Originaux = [] {
    // The copies are pushed in the order the addresses come, so Originaux[i] is the start-up
    // content of the i-th text.
    std::vector<std::string> r;
    for (const std::string* t : ToutesLesRessources())
        r.push_back(*t);
    return r;
}();
} // namespace

// The text is matched by comparing addresses. A string with the same content that is not one of
// the globals gives nullptr. For example, after rsquitter has been translated, passing rsquitter
// finds index 29 and returns "Quitter".
const std::string* TexteOriginal(const std::string& texte) {
    // The list is rebuilt on every call. The returned pointer points into Originaux, which lives
    // as long as the program.
    const auto textes = ToutesLesRessources();
    for (size_t i = 0; i < textes.size(); ++i)
        if (textes[i] == &texte)
            return &Originaux[i];
    return nullptr;
}

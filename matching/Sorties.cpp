/*
 * Writes the matching results. EcritFichierPoints writes the -match.cvn project file with each
 * photograph's tie points. EcritMultiplicite and EcritPointsCommuns append a multiplicity
 * histogram and a common-point table to the report FSortie, and EcritVoisins writes the .tas table
 * of photographs that share enough points. Each writer first checks that the tables it reads fit
 * NbPoints or NbPhotos and throws otherwise. EcritMultiplicite and EcritVoisins release their
 * table at the end, so any writer reading that same table must run before them.
 */
#include "Sorties.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Erreurs.h"
#include "FichierSortie.h"
#include "Format.h"
#include "LecteurTexte.h"
#include "NomFichier.h"
#include "Ressources.h"
#include "SyntaxeTableau.h"
#include "TamponLignes.h"
#include "VerifieEtat.h"

namespace {

// Both tables are indexed by point number minus one, so each needs exactly NbPoints entries.
void VerifieMultiplicite(const TTablesPoints& tables) {
    if (tables.Multiplicite.size() != static_cast<size_t>(tables.NbPoints) ||
        tables.PremPhoto.size() != static_cast<size_t>(tables.NbPoints))
        throw EErreur("Table des multiplicités absente");
}

void VerifieCommun(const TEtat& etat, const TTablesPoints& tables) {
    // Commun is a square NbPhotos by NbPhotos table; it must belong to the currently loaded
    // project.
    if (tables.NbPhotos != etat.NbPhotos ||
        tables.Commun.size() != static_cast<size_t>(tables.NbPhotos) * static_cast<size_t>(tables.NbPhotos))
        throw EErreur("Table des points communs absente");
}

const TPhoto& PhotoDe(const TEtat& etat, int32_t p) {
    const TEntreePhoto& entree = etat.ListePhotos[static_cast<size_t>(p)];
    // Throws rather than dereference an empty entry.
    if (!entree.Photo)
        throw EErreur("Photo " + entree.Texte + " sans description");
    return *entree.Photo;
}

// Number of the key's tie point, or 0 when the key is not written (no number, or a point seen once).
int32_t NumeroEcrit(const Key& cle, const TTablesPoints& tables) {
    if (cle.Num < 1)
        return 0;
    VerifieNumero(cle.Num, tables.NbPoints);
    // A point held by fewer than two keys joins nothing and is left out of the file.
    return tables.Multiplicite[static_cast<size_t>(cle.Num - 1)] >= 2 ? cle.Num : 0;
}
} // namespace

std::string NomPourProjet(const std::string& nom) {
    return ChampEcrit(nom);
}

void EcritFichierPoints(TEtat& etat, const TTablesPoints& tables) {
    VerifieListe(etat);
    VerifieMultiplicite(tables);
    // The file is completed only by Valide at the end, after the buffer has been emptied; an
    // exception before that never reaches the call.
    TFichierAtomique fichier(NomFichier(etat.NomCvn, "-match.cvn", etat.Suffixe));
    TTampon<TFichierAtomique> sortie(fichier);
    std::string& ligne = sortie.Texte();
    sortie.Ligne(etat.NomPoints);
    const TKey& keys = etat.Keys;
    for (int32_t p = 0; p < etat.NbPhotos; ++p) {
        const TPhoto& photo = PhotoDe(etat, p);
        const IKey plage = PlageVerifiee(etat, p);

        ligne += NomPourProjet(etat.ListePhotos[static_cast<size_t>(p)].Texte + photo.Ext);
        ligne += ' ';
        ligne += FormatEntier(photo.Param1);
        sortie.FinLigne();
        sortie.Ligne(FormatEntier(photo.Param2));
        sortie.Ligne(NomPourProjet(photo.FichierCamera));
        sortie.Ligne(FormatEntier(photo.Rotation));

        int64_t nombre = 0;
        // The count line comes before the point lines, so the keys are counted first with the same
        // test used to write them. The count therefore always matches the lines that follow.
        for (int32_t k = plage.Deb; k <= plage.Fin; ++k)
            if (NumeroEcrit(keys[static_cast<size_t>(k)], tables) > 0)
                ++nombre;
        sortie.Ligne(FormatEntier(nombre));

        const float hauteur = static_cast<float>(photo.Hauteur);
        for (int32_t k = plage.Deb; k <= plage.Fin; ++k) {
            const Key& cle = keys[static_cast<size_t>(k)];
            const int32_t num = NumeroEcrit(cle, tables);
            if (num == 0)
                continue;
            // 64 bits: a large "Numéro initial" must not wrap round.
            ligne += FormatEntier(int64_t{etat.NumInit} + num, 8);
            // 2 when the key is marked Ok, 1 otherwise.
            ligne += cle.Ok ? " 2" : " 1";
            // 1 on the point's first photograph (PremPhoto), 2 on every other one.
            ligne += tables.PremPhoto[static_cast<size_t>(num - 1)] == p ? " 1" : " 2";
            ligne += FormatFixe(cle.X, 8, 2);
            // Rows are written counted from the bottom: with Hauteur 1000, Y 0 becomes 999.00 and
            // Y 999 becomes 0.00.
            const float ligneDepuisBas = (hauteur - cle.Y) - 1.0f;
            ligne += FormatFixe(ligneDepuisBas, 8, 2);
            sortie.FinLigne();
        }
    }
    sortie.Vide();
    fichier.Valide();
}

void EcritMultiplicite(TEtat& etat, TTablesPoints& tables) {
    VerifieMultiplicite(tables);
    TTampon<TFichierSortie> sortie(etat.FSortie);
    sortie.Ligne("");
    sortie.Ligne(rsmultiplicite);
    sortie.Ligne("");
    int32_t maxi = 0;
    for (const int32_t m : tables.Multiplicite)
        maxi = std::max(maxi, m);
    // The histogram is indexed directly by multiplicity up to the largest one. Lines start at 2,
    // because smaller multiplicities are not tie points.
    std::vector<int32_t> histo(static_cast<size_t>(maxi) + 1, 0);
    for (const int32_t m : tables.Multiplicite)
        ++histo[static_cast<size_t>(m)];
    for (int32_t m = 2; m <= maxi; ++m) {
        std::string& ligne = sortie.Texte();
        ligne += FormatEntier(m, 4);
        ligne += FormatEntier(histo[static_cast<size_t>(m)], 10);
        sortie.FinLigne();
    }
    sortie.Vide();
    // The buffer only hands its lines to FSortie; this second Vide pushes the report itself out.
    etat.FSortie.Vide();
    tables.LibereMultiplicite();
}

void EcritPointsCommuns(TEtat& etat, const TTablesPoints& tables) {
    VerifieListe(etat);
    VerifieCommun(etat, tables);
    TTampon<TFichierSortie> sortie(etat.FSortie);
    sortie.Ligne("");
    sortie.Ligne("");
    sortie.Ligne(rspointscommuns);
    sortie.Ligne("");
    const std::string marge(15, ' ');
    for (int32_t p = 0; p < etat.NbPhotos; ++p) {
        sortie.Ligne(etat.ListePhotos[static_cast<size_t>(p)].Texte);
        for (int32_t q = 0; q < etat.NbPhotos; ++q) {
            const int32_t n = tables.Communs(p, q);
            // Only pairs that share at least one point get a line.
            if (n < 1)
                continue;
            std::string& ligne = sortie.Texte();
            ligne += marge;
            ligne += etat.ListePhotos[static_cast<size_t>(q)].Texte;
            ligne += FormatEntier(n, 8);
            sortie.FinLigne();
        }
    }
    sortie.Vide();
    etat.FSortie.Vide();
}

void EcritVoisins(TEtat& etat, TTablesPoints& tables) {
    VerifieListe(etat);
    VerifieCommun(etat, tables);
    // Checked before the file is created: a table that would read back otherwise is never written. Each
    // name is put in its written form once, not once per pair.
    std::vector<std::string> ecrits(static_cast<size_t>(etat.NbPhotos));
    // All names are checked before the file is created, so a bad name leaves the existing table
    // untouched.
    for (int32_t p = 0; p < etat.NbPhotos; ++p) {
        const std::string& texte = etat.ListePhotos[static_cast<size_t>(p)].Texte;
        if (!TientSurUneLigne(texte))
            throw EFormat(Formate("Le nom de la photo %s contient une fin de ligne : le tableau "
                                  "d'assemblage %s ne peut pas l'écrire",
                                  {texte, etat.NomTas}));
        ecrits[static_cast<size_t>(p)] = NomPourTableau(texte);
    }
    TFichierAtomique fichier(etat.NomTas);
    TTampon<TFichierAtomique> sortie(fichier);
    // Each pair appears once, on the line of its lower index, so the last photograph gets no line
    // of its own.
    for (int32_t p = 0; p + 1 < etat.NbPhotos; ++p) {
        std::string& ligne = sortie.Texte();
        // The reader drops the last extension of a line's first name: give back the photograph's own,
        // so that a name holding a dot is found again.
        const std::string& texte = etat.ListePhotos[static_cast<size_t>(p)].Texte;
        std::string premier = texte;
        // Example: Texte "vol.12" with Ext ".jpg" gives "vol.12.jpg", and dropping the extension
        // gives back "vol.12". When adding Ext does not give Texte back (for instance an empty
        // Ext), a bare dot is appended instead, for the reader to drop.
        if (PositionExtension(texte) != std::string::npos) {
            premier += PhotoDe(etat, p).Ext;
            if (SansExtension(premier) != texte)
                premier = texte + ".";
        }
        ligne += NomPourTableau(premier);
        for (int32_t q = p + 1; q < etat.NbPhotos; ++q) {
            // Only neighbours sharing at least NbMin points are listed.
            if (tables.Communs(p, q) < etat.NbMin)
                continue;
            ligne += ' ';
            ligne += ecrits[static_cast<size_t>(q)];
        }
        sortie.FinLigne();
    }
    sortie.Vide();
    fichier.Valide();
    // Commun is released; no writer may read it afterwards.
    tables.LibereCommun();
}

/*
 * Reads the assembly table into the matrix of photograph pairs to compare when the table's box is
 * checked and the file exists, then counts the marked pairs. Each non-empty line is split into
 * items. The first item names a photograph and clears its row, and the rest mark the photographs
 * it is paired with. A line naming an unknown photograph or lacking an operand is reported by a
 * message and abandoned, keeping the marks made before the fault, and the following lines are
 * still read.
 */
#include "LitVoisins.h"

#include <algorithm>
#include <limits>

#include "Fichiers.h"
#include "Format.h"
#include "LecteurTexte.h"
#include "NomFichier.h"
#include "Ressources.h"
#include "SyntaxeTableau.h"

namespace {

// A missing or malformed operand: "Anomalie ligne %d Champ %d".
struct TAnomalie {
    // Index of the item at fault, or the item count when an operand is missing past the line's
    // end.
    int Champ;
};

int32_t Cherche(const TEtat& etat, const std::string& nom) {
    // Only the first NbPhotos entries are searched, and letter case is ignored.
    for (size_t i = 0; i < etat.ListePhotos.size() && static_cast<int32_t>(i) < etat.NbPhotos; ++i)
        if (EgalSansCasse(etat.ListePhotos[i].Texte, nom))
            return static_cast<int32_t>(i);
    return -1;
}

// A later name: looked up exactly as written; the error carries it without its extension.
int32_t ChercheNom(const TEtat& etat, const std::string& nom) {
    const int32_t i = Cherche(etat, nom);
    if (i < 0)
        throw ENoPhoto(SansExtension(nom));
    return i;
}

// A count after ">": an integer of the project files' syntax. Counts beyond the 32-bit range are
// clamped, so that "b > 99999999999" marks up to the last photograph like the largest 32-bit count.
bool LitCompte(const std::string& texte, int64_t& compte) {
    int32_t v = 0;
    if (LitEntierTexte(texte, v)) {
        compte = v;
        return true;
    }
    // When the 32-bit read fails, a wider decimal read separates an out-of-range count, which is
    // clamped, from text that is no number, which returns false.
    int64_t decimal = 0;
    if (!LitDecimal(texte, decimal))
        return false;
    compte = std::clamp<int64_t>(decimal, std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max());
    return true;
}

void TraiteLigne(TEtat& etat, const std::vector<TChamp>& items) {
    const int n = static_cast<int>(items.size());
    // Item 0 without its extension; a photograph name holding a dot is then looked up as written.
    int32_t p = Cherche(etat, SansExtension(items[0].Texte));
    if (p < 0)
        p = Cherche(etat, items[0].Texte);
    if (p < 0)
        throw ENoPhoto(items[0].Texte);

    const int32_t nb = etat.NbPhotos;
    // The whole row is cleared first, so a later line for the same photograph replaces an earlier
    // one.
    etat.Assemblage.EcritPlage(p, 0, nb - 1, false);

    // Clamps the range to the photographs. With p=3, nb=5 and "> 10", columns 4 to 13 become 4 to
    // 4. A reversed range such as A:B with A after B marks nothing.
    auto marque = [&](int64_t premier, int64_t dernier) {
        premier = std::max<int64_t>(premier, 0);
        dernier = std::min<int64_t>(dernier, nb - 1);
        if (premier <= dernier)
            etat.Assemblage.EcritPlage(p, static_cast<int32_t>(premier), static_cast<int32_t>(dernier), true);
    };

    int k = 1;
    while (k < n) {
        const TChamp& item = items[k];
        int64_t compte = 0;
        if (EstOperateur(item, '*')) {
            // "*" marks every photograph after p.
            marque(int64_t{p} + 1, nb - 1);
            k += 1;
        } else if (EstOperateur(item, '>')) {
            if (k + 1 >= n)
                throw TAnomalie{n};
            if (!LitCompte(items[k + 1].Texte, compte))
                throw TAnomalie{k + 1};
            // The count is relative to p and marks p+1 to p+compte, so a zero or negative count
            // marks nothing.
            marque(int64_t{p} + 1, int64_t{p} + compte);
            k += 2;
        } else {
            const int32_t a = ChercheNom(etat, item.Texte);
            if (k + 1 < n && EstOperateur(items[k + 1], ':')) {
                if (k + 2 >= n)
                    throw TAnomalie{n};
                const int32_t b = ChercheNom(etat, items[k + 2].Texte);
                // Inclusive at both ends.
                marque(a, b);
                k += 2; // B is read again as the next item
            } else if (k + 1 < n && EstOperateur(items[k + 1], '>')) {
                if (k + 2 >= n)
                    throw TAnomalie{n};
                if (!LitCompte(items[k + 2].Texte, compte))
                    throw TAnomalie{k + 2};
                // The count starts at a itself, so "X > 2" marks three photographs, from a to a+2.
                marque(a, int64_t{a} + compte);
                k += 3;
            } else {
                // A lone name marks that photograph only.
                marque(a, a);
                k += 1;
            }
        }
    }
}

} // namespace

int32_t CompteCouples(const TAssemblage& assemblage) {
    int64_t n = 0;
    for (int32_t i = 0; i < assemblage.Taille(); ++i)
        n += assemblage.NbMarquesApres(i);
    // The sum is computed in 64 bits and clamped to the 32-bit maximum.
    return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

void LitVoisins(TEtat& etat, IFenetre& fenetre) {
    // Without a table, or with the box unchecked, Assemblage is kept as it stands and only
    // counted.
    if (fenetre.CBTACoche() && FichierExiste(etat.NomTas)) {
        TLecteurTexte fichier(etat.NomTas);
        // Every line is counted, empty ones included, so messages give the file's line numbers.
        int numero = 0;
        while (!fichier.Fin()) {
            const std::string ligne = fichier.LitLigne();
            ++numero;
            const std::vector<TChamp> items = DecoupeLigneTableau(ligne);
            if (items.empty())
                continue;
            try {
                TraiteLigne(etat, items);
            } catch (const ENoPhoto& e) {
                fenetre.Message(Formate(rspasdephotoli, {numero, std::string(e.what())}));
            } catch (const TAnomalie& a) {
                fenetre.Message(Formate(rsanomalielign, {numero, a.Champ}));
            }
        }
    }
    etat.NbCouples = CompteCouples(etat.Assemblage);
}

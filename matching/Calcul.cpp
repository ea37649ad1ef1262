#include "Calcul.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "Appariement.h"
#include "BudgetMemoire.h"
#include "EntreesProjet.h"
#include "Erreurs.h"
#include "FichierCles.h"
#include "Format.h"
#include "LitKey.h"
#include "LitVoisins.h"
#include "MajMemo.h"
#include "NomFichier.h"
#include "Numerotation.h"
#include "Pgm.h"
#include "PoolThreads.h"
#include "Reduction.h"
#include "Ressources.h"
#include "Sorties.h"
#include "Statistiques.h"

namespace {

using THorloge = std::chrono::system_clock;

// Seconds between two readings of the clock, to the millisecond.
double Secondes(THorloge::time_point debut, THorloge::time_point fin) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fin - debut).count();
    return static_cast<double>(ms < 0 ? -ms : ms) / 1000.0;
}

// The title, then the seconds since `repere` in 12 characters with 3 decimals; `repere` moves on.
void LignePhase(TEtat& etat, const std::string& titre, THorloge::time_point& repere) {
    const auto maintenant = THorloge::now();
    etat.FSortie.EcritLigne(titre + FormatFixe(Secondes(repere, maintenant), 12, 3));
    repere = THorloge::now();
}

// What an extractor holds at most: its image pyramid and descriptors come to about 250 bytes per pixel
// of the reduced image.
constexpr uint64_t OctetsParPixelExtracteur = 250;

// Flushes the report however the run ends, so that nothing of it is lost if the program is later killed.
struct TVidageRapport {
    TFichierSortie& Rapport;
    ~TVidageRapport() {
        try {
            Rapport.Vide();
        } catch (...) {
            // The failure of the run itself is what the user must see.
        }
    }
};

// Runs a parallel phase with the hourglass, then the arrow and one memo flush however it ends.
template <class F> void PhaseParallele(TEtat& etat, IFenetre& fenetre, F&& travail) {
    fenetre.Sablier(true);
    try {
        travail();
    } catch (...) {
        fenetre.Sablier(false);
        MajMemo(etat, fenetre);
        throw;
    }
    fenetre.Sablier(false);
    MajMemo(etat, fenetre);
}

} // namespace

uint64_t MemoireExtracteur(int32_t largeurReduite, int32_t hauteurReduite) {
    const uint64_t l = largeurReduite > 0 ? static_cast<uint64_t>(largeurReduite) : 0;
    const uint64_t h = hauteurReduite > 0 ? static_cast<uint64_t>(hauteurReduite) : 0;
    return l * h * OctetsParPixelExtracteur;
}

namespace {

// Derived files are named after the base name alone: two photographs with one base name would write the
// same reduced image and keypoint file. The assembly table finds names without regard to letter case,
// so two base names that differ only in case would share its lines.
std::string RefusNomsDeBase(const TEtat& etat) {
    std::map<std::string, size_t> vus; // base name without case -> first photograph
    for (size_t i = 0; i < etat.ListePhotos.size(); ++i) {
        const std::string& nom = etat.ListePhotos[i].Photo->Nom;
        const std::string base = NomFichier(nom, "", "");
        const auto [it, nouveau] = vus.emplace(NomSansCasse(base), i);
        if (nouveau)
            continue;
        const std::string& premier = etat.ListePhotos[it->second].Photo->Nom;
        const std::string basePremier = NomFichier(premier, "", "");
        if (basePremier == base)
            return "Les photos " + premier + " et " + nom + " ont le même nom de base (" + base +
                   ") : leurs fichiers dérivés seraient les mêmes. Renommez l'une d'elles.";
        return "Les photos " + premier + " et " + nom + " ont des noms de base (" + basePremier + " et " +
               base +
               ") qui ne diffèrent que par la casse : le tableau d'assemblage les confondrait. Renommez "
               "l'une "
               "d'elles.";
    }
    return {};
}

uint64_t PixelsReduits(const TReduction& r) {
    return static_cast<uint64_t>(r.LargeurReduite) * static_cast<uint64_t>(r.HauteurReduite);
}

// A reduced image that no extractor could take: above its pixel limit, or needing more than `plafond`.
bool TropGrande(const TReduction& r, uint64_t plafond) {
    return PixelsReduits(r) > PixelsMaxiExtraction ||
           MemoireExtracteur(r.LargeurReduite, r.HauteurReduite) > plafond;
}

// The smallest factor from `reduc` up at which the photograph's reduced image is not too large, or has no
// pixel left; 0 when none is. The reduced size never grows with the factor, so a search by halves finds it.
int32_t FacteurPhoto(const TPhoto& photo, int32_t reduc, uint64_t plafond) {
    const auto convient = [&](int32_t f) {
        try {
            return !TropGrande(CalculeReduction(photo.Largeur, photo.Hauteur, f, photo.Nom), plafond);
        } catch (const EFormat&) {
            return true; // no pixel: larger factors are no better, which the caller checks
        }
    };
    if (convient(reduc))
        return reduc;
    int32_t trop = reduc;
    int32_t assez = reduc;
    do {
        if (assez == INT32_MAX)
            return 0;
        trop = assez;
        assez = assez > INT32_MAX / 2 ? INT32_MAX : assez * 2;
    } while (!convient(assez));
    while (assez - trop > 1) {
        const int32_t milieu = trop + (assez - trop) / 2;
        (convient(milieu) ? assez : trop) = milieu;
    }
    return assez;
}

// The factor that a refusal for size or memory names, and the photograph that needs it.
struct TFacteurSuffisant {
    int32_t Reduc = 0; // 0 when no factor fits
    size_t Photo = 0;
};

// The smallest factor from `reduc` up at which every photograph of the project keeps at least one pixel
// and has a reduced image that an extractor takes within `plafond`. Every photograph counts, whatever
// keypoint files are there: at another factor those files no longer spare an extractor. The photograph
// named is the first of the refused ones (`refusees`) that needs that factor, else the first that does.
TFacteurSuffisant FacteurSuffisant(const TEtat& etat, int32_t reduc, uint64_t plafond,
                                   const std::vector<bool>& refusees) {
    TFacteurSuffisant r;
    bool refusee = false;
    for (size_t i = 0; i < etat.ListePhotos.size(); ++i) {
        const int32_t f = FacteurPhoto(*etat.ListePhotos[i].Photo, reduc, plafond);
        if (f == 0)
            return {};
        if (f > r.Reduc || (f == r.Reduc && refusees[i] && !refusee)) {
            r = {f, i};
            refusee = refusees[i];
        }
    }
    // A photograph left with no pixel at that factor has none at any larger one either.
    for (const TEntreePhoto& entree : etat.ListePhotos) {
        const TPhoto& photo = *entree.Photo;
        try {
            CalculeReduction(photo.Largeur, photo.Hauteur, r.Reduc, photo.Nom);
        } catch (const EFormat&) {
            return {};
        }
    }
    return r;
}

// The sentence that ends such a refusal of the photograph `sujet`.
std::string PhraseFacteur(const TEtat& etat, const TFacteurSuffisant& f, size_t sujet) {
    if (f.Reduc == 0)
        return "Aucun sous-échantillonnage ne convient.";
    std::string phrase = "Un sous-échantillonnage d'au moins " + FormatEntier(f.Reduc) + " convient.";
    if (f.Photo != sujet)
        phrase += " La photo " + etat.ListePhotos[f.Photo].Photo->Nom + " en a besoin.";
    return phrase;
}

// An extractor that could not run even alone, before the factor sentence.
std::string RefusMemoireExtracteur(const std::string& photo, const TReduction& r, uint64_t besoin,
                                   uint64_t plafond) {
    return "La photo " + photo + " (image réduite de " + FormatEntier(r.LargeurReduite) + " x " +
           FormatEntier(r.HauteurReduite) +
           " pixels) ne tient pas en mémoire pour l'extraction de ses points d'intérêt : il lui faut " +
           FormatMo(besoin) + ", et " + FormatMo(plafond, false) + " seulement sont disponibles.";
}

bool ClesValides(const std::string& nom, const TReduction& r) {
    int32_t n = 0;
    try {
        return FichierClesValide(nom, r.LargeurReduite, r.HauteurReduite, n);
    } catch (const EErreur&) {
        return false; // the run will say why it cannot read it
    }
}

// Reduced images that the extractor would refuse (too many pixels), or whose extractor would start
// (no valid keypoint file for that size) and could not fit even alone in `plafond`: refused before any
// image is written, naming the smallest factor that does for every photograph. A reduced size of no
// pixel at all is refused as such: no larger factor helps it.
std::string RefusTailleExtraction(const TEtat& etat, int32_t reduc, uint64_t plafond) {
    const std::string suffixe = SuffixeDuMode(etat.Mode);
    std::vector<bool> refusees;
    size_t premiere = 0;
    for (size_t i = 0; i < etat.ListePhotos.size(); ++i) {
        const TPhoto& photo = *etat.ListePhotos[i].Photo;
        TReduction r;
        try {
            r = CalculeReduction(photo.Largeur, photo.Hauteur, reduc, photo.Nom);
        } catch (const EFormat& e) {
            return e.what();
        }
        // The keypoint file is looked at only for a photograph that would be refused without it.
        if (!TropGrande(r, plafond) || (PixelsReduits(r) <= PixelsMaxiExtraction &&
                                        ClesValides(NomFichier(photo.Nom, ".key", suffixe), r)))
            continue;
        if (refusees.empty()) {
            refusees.assign(etat.ListePhotos.size(), false);
            premiere = i;
        }
        refusees[i] = true;
    }
    if (refusees.empty())
        return {};
    const TFacteurSuffisant f = FacteurSuffisant(etat, reduc, plafond, refusees);
    const size_t sujet = f.Reduc != 0 && refusees[f.Photo] ? f.Photo : premiere;
    const TPhoto& photo = *etat.ListePhotos[sujet].Photo;
    const TReduction r = CalculeReduction(photo.Largeur, photo.Hauteur, reduc, photo.Nom);
    const std::string phrase = PhraseFacteur(etat, f, sujet);
    if (PixelsReduits(r) > PixelsMaxiExtraction)
        return "Calcul refusé : l'image réduite de la photo " + photo.Nom + " ferait " +
               FormatEntier(r.LargeurReduite) + " x " + FormatEntier(r.HauteurReduite) +
               " pixels au sous-échantillonnage " + FormatEntier(reduc) + ", plus que les " +
               FormatEntier(static_cast<int64_t>(PixelsMaxiExtraction)) +
               " pixels que le programme d'extraction accepte. " + phrase;
    return RefusMemoireExtracteur(photo.Nom, r, MemoireExtracteur(r.LargeurReduite, r.HauteurReduite),
                                  plafond) +
           " " + phrase;
}

// A reduced image or keypoint file that an earlier run left for this reduced size: the run keeps it as it
// is rather than write it.
bool Garde(const TFichierDerive& d, int32_t reduc) {
    if (!d.Photo)
        return false;
    const TReduction r = CalculeReduction(d.Photo->Largeur, d.Photo->Hauteur, reduc, d.Photo->Nom);
    return d.Sorte == TSorteDerive::ImageReduite ? PgmReutilisable(d.Nom, r.LargeurReduite, r.HauteurReduite)
                                                 : ClesValides(d.Nom, r);
}

// A file the run would write where its links lead to a device or a pipe, that is one of the project's
// inputs (a PGM photograph in the project's folder is its own reduced image in a tie-point run, unless
// it is kept as it is), or that is another file of the run (two photographs would share keypoints, the
// report would be the assembly table the run reads).
std::string RefusEcrasement(const TEtat& etat, const std::string& suffixe, int32_t reduc) {
    const TEntreesProjet entrees(etat);
    TDestinations destinations;
    std::vector<TFichierDerive> derives = FichiersDerives(etat, suffixe);
    derives.push_back(Rapport(etat.FSortie.Nom()));
    derives.push_back(TableauDAssemblage(etat));
    for (const TFichierDerive& d : derives) {
        // The assembly table of a tie-point run is only read.
        const bool lu = d.Sorte == TSorteDerive::Tableau && etat.Mode != ModeTableau;
        const TDestination destination = Destination(d.Nom);
        if (destination.Cible.Chemin.empty()) {
            if (lu)
                continue; // its reading says why it cannot be read
            return "Calcul refusé : " + d.Designation() + " ne peut être écrit : " + destination.Cible.Refus +
                   ".";
        }
        const std::string conflit = lu ? std::string() : entrees.Conflit(destination, d.Nom, d.Role);
        if (!conflit.empty() && !Garde(d, reduc))
            return "Calcul refusé : " + conflit + ", que le calcul écraserait.";
        const std::string autre = destinations.Ajoute(destination, d.Designation());
        if (!autre.empty())
            return "Calcul refusé : " + autre + " et " + d.Designation() +
                   " sont un seul et même fichier : l'un écraserait l'autre.";
    }
    return {};
}

} // namespace

std::string RefusCalcul(const TEtat& etat, int32_t reduc) {
    return RefusCalcul(etat, reduc, MemoireDisponible());
}

std::string RefusCalcul(const TEtat& etat, int32_t reduc, uint64_t disponible) {
    if (!etat.ProjetCoherent)
        return "Le projet n'a pas été ouvert complètement : ouvrez-le à nouveau avant de lancer un calcul.";
    if (reduc < 1)
        return "Sous-échantillonnage " + FormatEntier(reduc) + " : la valeur doit être au moins 1.";
    const std::string noms = RefusNomsDeBase(etat);
    if (!noms.empty())
        return noms;
    const std::string taille = RefusTailleExtraction(etat, reduc, TailleBudget(disponible).Plafond);
    if (!taille.empty())
        return taille;
    return RefusEcrasement(etat, SuffixeDuMode(etat.Mode), reduc);
}

namespace {

// An extractor that could not run even alone is refused before its photograph is decoded: its need
// depends on the reduced size only, and it would be killed for lack of memory after a long wait.
void VerifieMemoireExtracteur(const TEtat& etat, size_t index, const TReduction& r, uint64_t besoin,
                              uint64_t plafond) {
    if (besoin <= plafond)
        return;
    std::vector<bool> refusees(etat.ListePhotos.size(), false);
    refusees[index] = true;
    const TFacteurSuffisant f = FacteurSuffisant(etat, etat.Reduc, plafond, refusees);
    throw EFormat(RefusMemoireExtracteur(etat.ListePhotos[index].Photo->Nom, r, besoin, plafond) + " " +
                  PhraseFacteur(etat, f, index));
}

} // namespace

void TraitePhotos(TEtat& etat, IFenetre& fenetre, int64_t index, TBudgetMemoire* budget) {
    // Once one worker has failed, the others start no photograph and no extractor more.
    const auto arret = [budget] {
        return TPoolThreads::IndexInterrompu() || (budget && budget->Interrompu());
    };
    const uint64_t plafond = budget ? budget->Plafond() : TailleBudget(MemoireDisponible()).Plafond;
    // A failure must stop the others before the memory it held lets one of them start.
    if (budget)
        budget->InterromptSurEchec();
    try {
        for (int64_t i = index; i < static_cast<int64_t>(etat.ListePhotos.size()); i += etat.NbProcess) {
            if (arret())
                return;
            TPhoto& photo = *etat.ListePhotos[static_cast<size_t>(i)].Photo;
            // A valid keypoint file for this reduced size: no extractor starts.
            const TReduction r = CalculeReduction(photo.Largeur, photo.Hauteur, etat.Reduc, photo.Nom);
            int32_t n = 0;
            const bool extraction = !FichierClesValide(NomFichier(photo.Nom, ".key", etat.Suffixe),
                                                       r.LargeurReduite, r.HauteurReduite, n);
            const uint64_t besoin = extraction ? MemoireExtracteur(r.LargeurReduite, r.HauteurReduite) : 0;
            VerifieMemoireExtracteur(etat, static_cast<size_t>(i), r, besoin, plafond);
            photo.FaitPgm(etat.Reduc, etat.Suffixe, budget);
            {
                std::optional<TBudgetMemoire::TReservation> reservation;
                if (budget && extraction)
                    reservation.emplace(*budget, besoin);
                if (arret())
                    return;
                photo.CalculKey(etat.Suffixe);
            }
            if (index == 0)
                MajMemo(etat, fenetre);
            if (etat.NbProcess <= 0)
                break;
        }
    } catch (const EReservationInterrompue&) {
        // Given up after another worker's failure, which is the one the run reports.
    } catch (...) {
        if (budget)
            budget->Interromps();
        throw;
    }
}

void Calcul(TEtat& etat, IFenetre& fenetre) {
    TVidageRapport vidage{etat.FSortie};

    // 1. Start.
    etat.Reduc = fenetre.LitReduc();
    etat.Barre.Max = static_cast<int32_t>(etat.ListePhotos.size());
    etat.Barre.Pas = etat.NbProcess;
    fenetre.MontreBarre(etat.Barre);
    fenetre.EcritLabel(rscalculinteret);
    fenetre.TraiteEvenements();
    fenetre.Sablier(true);
    const auto debut = THorloge::now();
    auto repere = debut;

    // 2. Extraction phase.
    {
        const TTailleBudget taille = TailleBudget(MemoireDisponible());
        TBudgetMemoire budget(taille.Total, taille.Plafond);
        PhaseParallele(etat, fenetre, [&] {
            if (etat.NbProcess > 0)
                ProcThreadPool().ParallelFor([&](int64_t i) { TraitePhotos(etat, fenetre, i, &budget); }, 0,
                                             int64_t{etat.NbProcess} - 1);
        });
    }
    LignePhase(etat, rscalculinteret, repere);

    // 3. Reading phase.
    fenetre.EcritLabel(rslecturepoint);
    etat.Barre.Position = 0;
    fenetre.MontreBarre(etat.Barre);
    LitKey(etat, fenetre);
    LitVoisins(etat, fenetre);
    LignePhase(etat, rslecturepoint, repere);

    // 4. Pair list.
    ConstruitCouples(etat);

    // 5. Matching phase, always with the pool's maximum.
    etat.Barre.Max = etat.NbCouples;
    fenetre.MontreBarre(etat.Barre);
    fenetre.EcritLabel(rsappariement);
    fenetre.Repeint();
    etat.NbProcess = ProcThreadPool().MaxThreadCount();
    PhaseParallele(etat, fenetre, [&] { PhaseAppariement(etat, fenetre); });
    etat.Couples = TIKey();
    LignePhase(etat, rsappariement, repere);

    // 6. Numbering.
    fenetre.EcritLabel(rsecrituredesr);
    fenetre.Repeint();
    Numerote(etat);
    LignePhase(etat, rsnumrotation, repere);

    // 7 to 9. Statistics and outputs.
    TTablesPoints tables;
    CalculeStatistiques(etat, fenetre, tables);
    EcritFichierPoints(etat, tables);
    EcritMultiplicite(etat, tables);
    EcritPointsCommuns(etat, tables);
    if (etat.Mode == ModeTableau)
        EcritVoisins(etat, tables);

    // 10. End.
    const auto s = static_cast<int64_t>(Secondes(debut, THorloge::now()));
    const std::string fin = Formate(rstermin, {s / 60, s % 60});
    fenetre.EcritLabel(fin);
    fenetre.AjouteMemo({fin});
    etat.FSortie.EcritLigne(rssorties + FormatFixe(Secondes(debut, THorloge::now()), 12, 3));
}

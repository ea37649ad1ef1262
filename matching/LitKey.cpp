#include "LitKey.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include <unistd.h>

#include "FichierCles.h"
#include "Format.h"
#include "NomFichier.h"
#include "Ressources.h"

TPasReserve PasEtReserve(int32_t nbKeys, int32_t limite) {
    TPasReserve r;
    if (nbKeys <= 0)
        return r;
    const int32_t m = limite <= 0 ? nbKeys : limite;
    // nearbyint under the default rounding mode: halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
    const double pas = std::nearbyint(static_cast<double>(nbKeys) / static_cast<double>(m));
    r.Pas = pas < 1.0 ? 1 : static_cast<int32_t>(pas);
    r.Reserve =
        static_cast<int32_t>(std::nearbyint(static_cast<double>(nbKeys) / static_cast<double>(r.Pas)));
    return r;
}

namespace {

// Largest table we agree to allocate: indexes are 32-bit, and a table larger than the machine's memory
// would only end in the system killing the program.
int64_t TotalMaximum() {
    int64_t maxi = std::numeric_limits<int32_t>::max();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long taillePage = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && taillePage > 0) {
        const int64_t memoire = static_cast<int64_t>(pages) * taillePage;
        maxi = std::min<int64_t>(maxi, memoire / static_cast<int64_t>(sizeof(Key)));
    }
    return maxi;
}

} // namespace

void LitKey(TEtat& etat, IFenetre& fenetre) {
    etat.FSortie.EcritLigne("");
    etat.FSortie.EcritLigne(rslecturepoints);
    etat.FSortie.EcritLigne("");

    const size_t nbPhotos = etat.ListePhotos.size();
    std::vector<TPasReserve> pasReserves(nbPhotos);
    int64_t total = 0;
    size_t plusGrande = 0;
    for (size_t i = 0; i < nbPhotos; ++i) {
        const int32_t limite = fenetre.LitNSift();
        pasReserves[i] = PasEtReserve(etat.ListePhotos[i].Photo->NbKeys, limite);
        total += pasReserves[i].Reserve;
        if (pasReserves[i].Reserve > pasReserves[plusGrande].Reserve)
            plusGrande = i;
    }
    if (total > TotalMaximum())
        throw EErreur("Nombre total de points d'intérêt à charger trop grand : " + FormatEntier(total) +
                      " (maximum " + FormatEntier(TotalMaximum()) + ", dont " +
                      FormatEntier(pasReserves[plusGrande].Reserve) + " pour " +
                      etat.ListePhotos[plusGrande].Photo->Nom + ")");

    // The disk reads the next file while the current one is converted (the first one while the table is
    // allocated), no further than the records that can be stored.
    auto precharge = [&](size_t i) {
        if (i < nbPhotos && pasReserves[i].Reserve > 0)
            PrechargeFichierCles(NomFichier(etat.ListePhotos[i].Photo->Nom, ".key", etat.Suffixe),
                                 TailleEnTeteCles +
                                     TailleEnregistrementCle * pasReserves[i].Reserve * pasReserves[i].Pas);
    };
    precharge(0);

    // Free the previous table before allocating the new one, then allocate once at the final size.
    TKey().swap(etat.Keys);
    // Ranges of the previous run would point past the new table if a file then fails to open: every range
    // starts empty and is set as its photograph is read.
    etat.IKeys.assign(nbPhotos, IKey{0, -1});
    etat.Total = static_cast<int32_t>(total);
    try {
        etat.Keys = TKey(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        etat.Total = 0;
        throw EErreur("Mémoire insuffisante pour " + FormatEntier(total) + " points d'intérêt");
    }
    for (size_t i = 0; i < nbPhotos; ++i) {
        etat.IKeys[i].Deb = i == 0 ? 0 : etat.IKeys[i - 1].Fin + 1;
        etat.Pas = pasReserves[i].Pas;
        precharge(i + 1);
        const TLectureCles lecture = etat.ListePhotos[i].Photo->LitKeyBinaire(
            static_cast<int32_t>(i), etat.Keys, etat.IKeys, pasReserves[i].Pas, pasReserves[i].Reserve,
            etat.Suffixe);
        if (!lecture.Erreur.empty())
            fenetre.AjouteMemo({lecture.Erreur});
        etat.Msg = lecture.Resume;
        fenetre.AjouteMemo({lecture.Resume});
        etat.FSortie.EcritLigne(lecture.Resume);
        fenetre.TraiteEvenements();
    }
}

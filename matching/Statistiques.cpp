/*
 * Builds the per-point tables from the tie-point numbers held in the keys. One pass over the
 * points then counts the photograph pairs that share each point and writes one report block per
 * point seen on two or more keys. Each block flags the keys whose scale or orientation strays from
 * the point's means. Cree sizes and clears the tables under a size limit, and CalculeStatistiques
 * needs a state that passes VerifieListe. Only ClePoint is released at the end: Multiplicite,
 * PremPhoto and Commun stay for the outputs.
 */
#include "Statistiques.h"

#include <cmath>
#include <new>
#include <string>

#include "Erreurs.h"
#include "Format.h"
#include "TamponLignes.h"
#include "VerifieEtat.h"

namespace {
// Beyond this many ClePoint entries (16 GiB) the table is refused rather than attempted.
constexpr int64_t MaxEntrees = int64_t{1} << 32;

std::string Dimensions(int32_t nbPoints, int32_t nbPhotos) {
    return std::to_string(nbPoints) + " points x " + std::to_string(nbPhotos) + " photos";
}

} // namespace

void TTablesPoints::Cree(int32_t nbPoints, int32_t nbPhotos) {
    if (nbPoints < 0 || nbPhotos < 0)
        throw EErreur("Tables des points de liaison : dimensions négatives (" +
                      Dimensions(nbPoints, nbPhotos) + ")");
    // The product is taken in 64 bits, so no count overflows it. For example, 100000 points x
    // 50000 photos gives 5e9 entries, which is above 2^32 and is refused before any allocation.
    const int64_t entrees = int64_t{nbPoints} * int64_t{nbPhotos};
    if (entrees > MaxEntrees)
        throw EErreur("Table des points de liaison trop grande (" + Dimensions(nbPoints, nbPhotos) + ")");
    // The old tables are freed before the new ones are asked for, so both sets are never held at
    // once.
    Libere();
    NbPoints = nbPoints;
    NbPhotos = nbPhotos;
    try {
        Multiplicite.assign(static_cast<size_t>(nbPoints), 0);
        PremPhoto.assign(static_cast<size_t>(nbPoints), 0);
        ClePoint.assign(static_cast<size_t>(entrees), -1);
        // Commun is NbPhotos squared, although only the cells with p < q are ever incremented.
        Commun.assign(static_cast<size_t>(int64_t{nbPhotos} * int64_t{nbPhotos}), 0);
    } catch (const std::bad_alloc&) {
        // Every vector is emptied again, so a failed Cree leaves no partly sized tables behind.
        Libere();
        throw EErreur("Mémoire insuffisante pour les tables des points de liaison (" +
                      Dimensions(nbPoints, nbPhotos) + ")");
    }
}

void CalculeStatistiques(TEtat& etat, IFenetre& fenetre, TTablesPoints& tables) {
    VerifieListe(etat);
    const int32_t nbPhotos = etat.NbPhotos;
    tables.Cree(etat.NbPoints, nbPhotos);
    TKey& keys = etat.Keys;

    for (int32_t i = 0; i < nbPhotos; ++i) {
        const IKey plage = PlageVerifiee(etat, i);
        for (int32_t k = plage.Deb; k <= plage.Fin; ++k) {
            const int32_t num = keys[static_cast<size_t>(k)].Num;
            if (num < 1)
                continue;
            VerifieNumero(num, tables.NbPoints);
            const size_t n = static_cast<size_t>(num - 1);
            // Photographs are visited in increasing i, so PremPhoto gets the lowest photograph
            // index that bears the number.
            if (tables.Multiplicite[n] == 0)
                tables.PremPhoto[n] = i;
            ++tables.Multiplicite[n];
            // A second key of the same photograph with the same number overwrites this cell while
            // Multiplicite counts both, so a block can list fewer lines than the multiplicity.
            tables.Cle(num - 1, i) = k;
        }
    }

    etat.NumInit = fenetre.LitNumInit();
    const TReel tolE = fenetre.LitTolE();
    const TReel tolO = fenetre.LitTolO();

    TTampon<TFichierSortie> sortie(etat.FSortie);
    std::string& ligne = sortie.Texte();
    std::vector<int32_t> cles;
    cles.reserve(static_cast<size_t>(nbPhotos));
    // One pass over ClePoint gives both the pairs counted in Commun and the blocks. A point borne by a
    // single key lies on a single photograph: no pair, no block. Only the photographs that hold the point
    // take part in its pairs: same counts as testing every pair, at a cost linear in the number of points.
    for (int32_t n = 0; n < tables.NbPoints; ++n) {
        if (tables.Multiplicite[static_cast<size_t>(n)] < 2)
            continue;
        cles.clear();
        for (int32_t p = 0; p < nbPhotos; ++p)
            if (tables.Cle(n, p) >= 0)
                cles.push_back(p);
        // cles is increasing, so cles[a] < cles[b] and only the upper triangle is filled. A point
        // on photographs 2, 5 and 7 increments (2,5), (2,7) and (5,7).
        for (size_t a = 0; a < cles.size(); ++a)
            for (size_t b = a + 1; b < cles.size(); ++b)
                ++tables.Communs(cles[a], cles[b]);

        sortie.FinLigne();
        // Points are written from NumInit + 1. With NumInit 1000, point n = 0 is numbered 1001.
        ligne += FormatEntier(int64_t{etat.NumInit} + n + 1, 12);
        sortie.FinLigne();

        TReel sommeLog = 0;
        TReel sommeOrient = 0;
        int32_t c = 0;
        for (const int32_t p : cles) {
            Key& cle = keys[static_cast<size_t>(tables.Cle(n, p))];
            sommeLog += std::log(static_cast<TReel>(cle.Echelle));
            if (c >= 1) {
                // Bring the orientation within half a turn of the mean so far (single precision, kept
                // in the key).
                const TReel d = sommeOrient / static_cast<TReel>(c) - static_cast<TReel>(cle.Orient);
                // A turn is 400 units here. With a mean so far of 390 and a key at 5, d = 385, so
                // the key is stored as 405. The change is kept in the key itself.
                if (d > 200)
                    cle.Orient = cle.Orient + 400.0f;
                else if (d < -200)
                    cle.Orient = cle.Orient - 400.0f;
            }
            sommeOrient += static_cast<TReel>(cle.Orient);
            ++c;
        }
        // c is at least 1, because a multiplicity of 2 or more means at least one ClePoint cell
        // was set. The scale mean is geometric, taken through the logarithms.
        const TReel moyLogEchelle = sommeLog / static_cast<TReel>(c);
        const TReel moyOrient = sommeOrient / static_cast<TReel>(c);

        for (const int32_t p : cles) {
            Key& cle = keys[static_cast<size_t>(tables.Cle(n, p))];
            const TReel ecartEchelle =
                (std::exp(std::log(static_cast<TReel>(cle.Echelle)) - moyLogEchelle) - 1) * 100;
            const TReel ecartOrient = static_cast<TReel>(cle.Orient) - moyOrient;
            bool ok = true;
            // A tolerance of 0 or below turns its test off. With tolE 5 and a gap of 10, the key
            // is flagged and its line ends with " *".
            if (tolE > 0)
                ok = std::fabs(ecartEchelle) < tolE;
            if (tolO > 0)
                ok = ok && std::fabs(ecartOrient) < tolO;
            cle.Ok = ok;

            ligne += etat.ListePhotos[static_cast<size_t>(p)].Texte;
            ligne += "    ";
            ligne += FormatFixe(cle.X, 8, 2);
            ligne += FormatFixe(cle.Y, 8, 2);
            ligne += FormatFixe(cle.Echelle, 10, 2);
            ligne += FormatFixe(cle.Orient, 8, 2);
            ligne += FormatFixe(ecartEchelle, 8, 2);
            ligne += FormatFixe(ecartOrient, 8, 2);
            if (!ok)
                ligne += " *";
            sortie.FinLigne();
        }
    }
    // The line buffer is emptied into FSortie before FSortie itself is flushed, so the last block
    // reaches the file.
    sortie.Vide();
    etat.FSortie.Vide();

    tables.LibereClePoint();
    etat.Barre.Position = 0;
    fenetre.MontreBarre(etat.Barre);
    fenetre.EcritLabel("");
}

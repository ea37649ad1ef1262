#include "Appariement.h"

#include <immintrin.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "Format.h"
#include "MajMemo.h"
#include "NoyauDistance.h"
#include "PoolThreads.h"

float DistDescripteur(const float* a, const float* b) {
    __m128 somme = _mm_setzero_ps();
    for (int i = 0; i < 128; i += 4) {
        const __m128 d = _mm_sub_ps(_mm_load_ps(a + i), _mm_load_ps(b + i));
        somme = _mm_add_ps(somme, _mm_mul_ps(d, d));
    }
    alignas(16) float voies[4];
    _mm_store_ps(voies, somme);
    return (voies[0] + voies[1]) + (voies[2] + voies[3]);
}

bool RapportAccepte(float meilleure, float seconde) {
    if (seconde == 0.0f)
        return false;
    const float q = meilleure / seconde;
    return static_cast<double>(q) <= 0.49;
}

int32_t PlusProche(const TEtat& etat, int32_t k, int32_t p) {
    const float* desc = etat.Keys[k].Desc;
    float meilleure = std::numeric_limits<float>::infinity();
    float seconde = meilleure;
    int32_t candidat = -1;
    const IKey plage = etat.IKeys[p];
    for (int32_t c = plage.Deb; c <= plage.Fin; ++c) {
        const float d = DistDescripteur(desc, etat.Keys[c].Desc);
        if (d > seconde)
            continue;
        if (d < meilleure) {
            seconde = meilleure;
            meilleure = d;
            candidat = c;
        } else
            seconde = d;
    }
    if (candidat < 0 || std::isinf(seconde))
        return candidat;
    return RapportAccepte(meilleure, seconde) ? candidat : -1;
}

void ConstruitCouples(TEtat& etat) {
    if (etat.Assemblage.Taille() < etat.NbPhotos)
        throw EErreur(Formate("Tableau d'assemblage de %d photos pour %d photos",
                              {etat.Assemblage.Taille(), etat.NbPhotos}));
    TIKey couples;
    couples.reserve(etat.NbCouples > 0 ? static_cast<size_t>(etat.NbCouples) : 0);
    for (int32_t i = 0; i < etat.NbPhotos; ++i)
        for (int32_t j = i + 1; j < etat.NbPhotos; ++j)
            if (etat.Assemblage.Lit(i, j))
                couples.push_back(IKey{i, j});
    if (couples.size() != static_cast<size_t>(etat.NbCouples < 0 ? 0 : etat.NbCouples))
        throw EErreur(Formate("Tableau d'assemblage : %d couples marqués, %d attendus",
                              {static_cast<long long>(couples.size()), etat.NbCouples}));
    etat.Couples = std::move(couples);
}

namespace {

using TOctetsAlignes = std::vector<uint8_t, TAllocateurAligne<uint8_t, 64>>;

// A worker's memory, grown between pairs and never inside the scans.
struct TTravail {
    TOctetsAlignes OctetsI, OctetsJ, Noyau;
    std::vector<int32_t> NormesI, SommesI, NormesJ, SommesJ;
    std::vector<uint64_t> LB, LS, CB, CS;
};

template <class V> void Agrandit(V& v, size_t n) {
    if (v.size() < n)
        v.resize(n);
}

// The descriptors of photograph p as bytes with their squared norms and sums; false when a component is
// not a whole number 0..255 (the byte kernels would not give the plain scan's result).
bool Octets(const TEtat& etat, int32_t p, TOctetsAlignes& octets, std::vector<int32_t>& normes,
            std::vector<int32_t>& sommes) {
    const IKey plage = etat.IKeys[p];
    const int32_t n = plage.Fin - plage.Deb + 1;
    Agrandit(octets, static_cast<size_t>(n) * 128);
    Agrandit(normes, static_cast<size_t>(n));
    Agrandit(sommes, static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const float* d = etat.Keys[plage.Deb + i].Desc;
        uint8_t* o = octets.data() + static_cast<size_t>(i) * 128;
        bool entiers = true;
        int32_t norme = 0, somme = 0;
        for (int c = 0; c < 128; ++c) {
            const float v = d[c];
            entiers &= v >= 0.0f && v <= 255.0f;
            const int32_t e = entiers ? static_cast<int32_t>(v) : 0;
            entiers &= static_cast<float>(e) == v;
            o[c] = static_cast<uint8_t>(e);
            norme += e * e;
            somme += e;
        }
        if (!entiers)
            return false;
        normes[static_cast<size_t>(i)] = norme;
        sommes[static_cast<size_t>(i)] = somme;
    }
    return true;
}

// The nearest keypoint from a (smallest, second) pair of keys, with the ratio test; local index or -1.
int32_t Choix(uint64_t meilleure, uint64_t seconde) {
    if (meilleure == CleAbsente)
        return -1;
    if (seconde == CleAbsente)
        return IndiceDeCle(meilleure);
    return RapportAccepte(static_cast<float>(DistanceDeCle(meilleure)),
                          static_cast<float>(DistanceDeCle(seconde)))
               ? IndiceDeCle(meilleure)
               : -1;
}

// Link lists are created under a lock chosen by the keypoint's index: two workers may give one keypoint
// its first link at once (pairs (I, J) and (I, J') go to neighbouring workers). Every slot write is made
// under the same lock, so a list is never written while another worker creates it.
constexpr size_t NbVerrous = 256;
std::mutex Verrous[NbVerrous];

void Lie(TEtat& etat, int32_t k, int32_t j, int32_t m) {
    std::lock_guard<std::mutex> verrou(Verrous[static_cast<size_t>(k) % NbVerrous]);
    std::vector<int32_t>& liens = etat.Keys[k].Liens;
    if (liens.empty())
        liens.assign(static_cast<size_t>(etat.NbPhotos), -1);
    liens[static_cast<size_t>(j)] = m;
}

// Links of pair (i, j) by the plain scans; the count.
int32_t ApparieParBalayage(TEtat& etat, int32_t i, int32_t j) {
    int32_t n = 0;
    for (int32_t k = etat.IKeys[i].Deb; k <= etat.IKeys[i].Fin; ++k) {
        const int32_t m = PlusProche(etat, k, j);
        if (m >= 0 && PlusProche(etat, m, i) == k) {
            ++n;
            Lie(etat, k, j, m);
        }
    }
    return n;
}

// Links of pair (i, j) in one pass over all pairs of descriptors; the count.
int32_t ApparieCouple(TEtat& etat, int32_t i, int32_t j, TTravail& t) {
    const IKey pi = etat.IKeys[i], pj = etat.IKeys[j];
    const int32_t n1 = pi.Fin - pi.Deb + 1, n2 = pj.Fin - pj.Deb + 1;
    if (n1 <= 0 || n2 <= 0)
        return 0;
    if (!Octets(etat, i, t.OctetsI, t.NormesI, t.SommesI) ||
        !Octets(etat, j, t.OctetsJ, t.NormesJ, t.SommesJ))
        return ApparieParBalayage(etat, i, j);
    const TNoyau& noyau = NoyauActif();
    Agrandit(t.Noyau, noyau.TailleTravail(n1, n2));
    Agrandit(t.LB, static_cast<size_t>(n1));
    Agrandit(t.LS, static_cast<size_t>(n1));
    Agrandit(t.CB, static_cast<size_t>(n2));
    Agrandit(t.CS, static_cast<size_t>(n2));
    const TDescOctets lignes{t.OctetsI.data(), t.NormesI.data(), t.SommesI.data(), n1};
    const TDescOctets colonnes{t.OctetsJ.data(), t.NormesJ.data(), t.SommesJ.data(), n2};
    noyau.Voisins(lignes, colonnes, t.Noyau.data(),
                  TVoisins{t.LB.data(), t.LS.data(), t.CB.data(), t.CS.data()});
    int32_t n = 0;
    for (int32_t k = 0; k < n1; ++k) {
        const int32_t m = Choix(t.LB[static_cast<size_t>(k)], t.LS[static_cast<size_t>(k)]);
        if (m >= 0 && Choix(t.CB[static_cast<size_t>(m)], t.CS[static_cast<size_t>(m)]) == k) {
            ++n;
            Lie(etat, pi.Deb + k, j, pj.Deb + m);
        }
    }
    return n;
}

void VerifieCouple(const TEtat& etat, const IKey& c) {
    const int32_t np = static_cast<int32_t>(
        etat.IKeys.size() < etat.ListePhotos.size() ? etat.IKeys.size() : etat.ListePhotos.size());
    if (c.Deb < 0 || c.Deb >= c.Fin || c.Fin >= np || c.Fin >= etat.NbPhotos)
        throw EErreur(Formate("Couple de photos invalide : %d - %d", {c.Deb, c.Fin}));
}

} // namespace

void ApparieCouples(TEtat& etat, IFenetre& fenetre, int64_t index) {
    if (etat.NbProcess < 1 || index < 0)
        return;
    if (static_cast<size_t>(etat.NbCouples < 0 ? 0 : etat.NbCouples) > etat.Couples.size())
        throw EErreur(Formate("Liste de %d couples pour %d couples",
                              {static_cast<long long>(etat.Couples.size()), etat.NbCouples}));
    TTravail travail;
    for (int64_t c = index; c < etat.NbCouples; c += etat.NbProcess) {
        const IKey couple = etat.Couples[static_cast<size_t>(c)];
        VerifieCouple(etat, couple);
        const std::string& nomI = etat.ListePhotos[static_cast<size_t>(couple.Deb)].Texte;
        const std::string& nomJ = etat.ListePhotos[static_cast<size_t>(couple.Fin)].Texte;
        const std::string ligne = Formate("%s - %s\n", {nomI, nomJ});
        std::fwrite(ligne.data(), 1, ligne.size(), stdout);
        const int32_t n = ApparieCouple(etat, couple.Deb, couple.Fin, travail);
        if (n >= etat.NbMin) {
            etat.Messages.Ajoute(Formate("%s - %s    %d", {nomI, nomJ, n}));
            if (index == 0)
                MajMemo(etat, fenetre);
        }
    }
}

void PhaseAppariement(TEtat& etat, IFenetre& fenetre) {
    ProcThreadPool().ParallelFor([&](int64_t i) { ApparieCouples(etat, fenetre, i); }, 0, etat.NbProcess - 1);
}

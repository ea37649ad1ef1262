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
        etat.Assemblage.PourChaqueMarqueApres(i, [&](int32_t j) {
            if (j < etat.NbPhotos)
                couples.push_back(IKey{i, j});
        });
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
    // Sixteen components at a time: a component is kept when converting it to an integer and back gives
    // it again and the integer lies in 0..255 (NaN and out-of-range values convert to 0x80000000).
    const __m128i horsOctet = _mm_set1_epi32(~0xFF), un = _mm_set1_epi16(1);
    __m128i faux = _mm_setzero_si128();
    for (int32_t i = 0; i < n; ++i) {
        const float* d = etat.Keys[plage.Deb + i].Desc;
        uint8_t* o = octets.data() + static_cast<size_t>(i) * 128;
        __m128i norme = _mm_setzero_si128(), somme = _mm_setzero_si128();
        for (int c = 0; c < 128; c += 16) {
            __m128i e[4];
            for (int q = 0; q < 4; ++q) {
                const __m128 v = _mm_load_ps(d + c + 4 * q);
                e[q] = _mm_cvttps_epi32(v);
                const __m128i exact = _mm_castps_si128(_mm_cmpeq_ps(_mm_cvtepi32_ps(e[q]), v));
                const __m128i octet = _mm_cmpeq_epi32(_mm_and_si128(e[q], horsOctet), _mm_setzero_si128());
                faux = _mm_or_si128(faux, _mm_andnot_si128(_mm_and_si128(exact, octet), _mm_set1_epi32(-1)));
            }
            const __m128i m0 = _mm_packs_epi32(e[0], e[1]), m1 = _mm_packs_epi32(e[2], e[3]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + c), _mm_packus_epi16(m0, m1));
            norme = _mm_add_epi32(norme, _mm_add_epi32(_mm_madd_epi16(m0, m0), _mm_madd_epi16(m1, m1)));
            somme = _mm_add_epi32(somme, _mm_add_epi32(_mm_madd_epi16(m0, un), _mm_madd_epi16(m1, un)));
        }
        alignas(16) int32_t t[4], u[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), norme);
        _mm_store_si128(reinterpret_cast<__m128i*>(u), somme);
        normes[static_cast<size_t>(i)] = (t[0] + t[1]) + (t[2] + t[3]);
        sommes[static_cast<size_t>(i)] = (u[0] + u[1]) + (u[2] + u[3]);
    }
    const bool entiers = _mm_movemask_epi8(faux) == 0;
    return entiers;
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

// A pair of two listed photographs whose keypoint ranges lie in the table: anything else would read or
// write outside it.
void VerifieCouple(const TEtat& etat, const IKey& c) {
    const int32_t np = static_cast<int32_t>(
        etat.IKeys.size() < etat.ListePhotos.size() ? etat.IKeys.size() : etat.ListePhotos.size());
    if (c.Deb < 0 || c.Deb >= c.Fin || c.Fin >= np || c.Fin >= etat.NbPhotos)
        throw EErreur(Formate("Couple de photos invalide : %d - %d", {c.Deb, c.Fin}));
    for (int32_t p : {c.Deb, c.Fin}) {
        const IKey plage = etat.IKeys[static_cast<size_t>(p)];
        if (plage.Fin >= plage.Deb && (plage.Deb < 0 || static_cast<size_t>(plage.Fin) >= etat.Keys.size()))
            throw EErreur(Formate("Points de la photo %s hors de la table : %d à %d",
                                  {etat.ListePhotos[static_cast<size_t>(p)].Texte, plage.Deb, plage.Fin}));
    }
}

} // namespace

void ApparieCouples(TEtat& etat, IFenetre& fenetre, int64_t index) {
    if (etat.NbProcess < 1 || index < 0)
        return;
    if (static_cast<size_t>(etat.NbCouples < 0 ? 0 : etat.NbCouples) > etat.Couples.size())
        throw EErreur(Formate("Liste des couples incomplète : %d couples pour %d annoncés",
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

#include "Reechantillonnage.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

#include "Erreurs.h"
#include "NoyauxReechantillonnage.h"

namespace portable {
#include "ReechantillonnageNoyaux.inc"
constexpr TNoyauxReechantillonnage Table{AccumuleOctets<uint32_t>, HorizontaleOpaque<uint32_t>,
                                         AccumuleOctets<uint16_t>, HorizontaleOpaque<uint16_t>, GrisEntier};
} // namespace portable

namespace {

const TNoyauxReechantillonnage* NoyauxMeilleurs() {
    const char* force = std::getenv("LIGAPT_NOYAUX_PORTABLES");
    if (force && *force && std::strcmp(force, "0") != 0)
        return &portable::Table;
#if defined(__x86_64__)
    if (NoyauxAvx2 && __builtin_cpu_supports("avx2"))
        return NoyauxAvx2;
#endif
    return &portable::Table;
}

std::atomic<const TNoyauxReechantillonnage*>& NoyauxChoisis() {
    static std::atomic<const TNoyauxReechantillonnage*> choisis{NoyauxMeilleurs()};
    return choisis;
}

const TNoyauxReechantillonnage& Noyaux() {
    return *NoyauxChoisis().load(std::memory_order_relaxed);
}

// Area coverage along one axis, source size S shrunk to T. With g = gcd(S, T), a source pixel is
// a = T/g units long and a target pixel b = S/g: target t covers [t*b, (t+1)*b), source i covers
// [i*a, (i+1)*a), and every overlap is a whole number of units.
struct TAxe {
    std::vector<int32_t> Debut;    // first source pixel of each target pixel
    std::vector<int32_t> Nombre;   // how many source pixels it covers
    std::vector<int32_t> Decalage; // where its weights start in Poids
    std::vector<uint32_t> Poids;
    uint64_t Total = 0;  // sum of one target pixel's weights (b)
    int32_t Facteur = 0; // S / T when T divides S (every weight 1, as many sources per target), else 0
};

TAxe PrepareAxe(int64_t S, int64_t T) {
    const int64_t g = std::gcd(S, T);
    const int64_t a = T / g;
    const int64_t b = S / g;
    TAxe axe;
    axe.Total = static_cast<uint64_t>(b);
    axe.Facteur = a == 1 ? static_cast<int32_t>(b) : 0;
    axe.Debut.resize(static_cast<size_t>(T));
    axe.Nombre.resize(static_cast<size_t>(T));
    axe.Decalage.resize(static_cast<size_t>(T));
    axe.Poids.reserve(static_cast<size_t>(S + T));
    for (int64_t t = 0; t < T; ++t) {
        const int64_t bas = t * b;
        const int64_t haut = bas + b;
        const int64_t i0 = bas / a;
        const int64_t i1 = (haut - 1) / a;
        axe.Debut[t] = static_cast<int32_t>(i0);
        axe.Nombre[t] = static_cast<int32_t>(i1 - i0 + 1);
        axe.Decalage[t] = static_cast<int32_t>(axe.Poids.size());
        for (int64_t i = i0; i <= i1; ++i)
            axe.Poids.push_back(static_cast<uint32_t>(std::min((i + 1) * a, haut) - std::max(i * a, bas)));
    }
    return axe;
}

bool ToutOpaque(const TImageRGBA& image) {
    if (image.Opaque)
        return true;
    const uint8_t* p = image.Pixels.get();
    const size_t n = image.NbOctets();
    uint8_t et = 255;
    for (size_t i = 3; i < n; i += 4)
        et &= p[i];
    return et == 255;
}

uint8_t DivArrondieExacte(uint64_t n, uint64_t d) {
    return static_cast<uint8_t>((2 * n + d) / (2 * d));
}

// A stage of the resampling that computes its rows one at a time, in order, into one row buffer.
class TEtape : public TSourceLignes {
public:
    TEtape(TSourceLignes& source, int32_t largeur, int32_t hauteur)
        : TSourceLignes(largeur, hauteur, source.Opaque), Source(source),
          Sortie(static_cast<size_t>(largeur) * 4) {}
    const uint8_t* Ligne(int32_t y) override {
        if (y < Faite)
            throw EErreur("Rééchantillonnage : ligne " + std::to_string(y) + " demandée après la ligne " +
                          std::to_string(Faite));
        while (Faite < y)
            Calcule(++Faite);
        return Sortie.data();
    }

protected:
    virtual void Calcule(int32_t y) = 0;
    TSourceLignes& Source;
    std::vector<uint8_t> Sortie;

private:
    int32_t Faite = -1;
};

// Area averaging. Rows of an opaque source whose sums fit 32 bits (the common case) go through the
// selected loops; any other source has its colours weighted by opacity, in 64-bit sums.
class TMoyenne : public TEtape {
public:
    TMoyenne(TSourceLignes& source, int32_t largeur, int32_t hauteur)
        : TEtape(source, largeur, hauteur), Ax(PrepareAxe(source.Largeur, largeur)),
          Ay(PrepareAxe(source.Hauteur, hauteur)) {
        // 32-bit sums when 256 times the total weight fits (each total checked first against overflow)
        constexpr uint64_t limite = uint64_t{1} << 24;
        Rapide = source.Opaque && Ax.Total < limite && Ay.Total < limite && Ax.Total * Ay.Total < limite;
        // The vertical sums of bytes fit 16 bits when 255 times the total weight down does.
        if (Rapide && 255 * Ay.Total <= UINT16_MAX)
            Acc16.resize(static_cast<size_t>(source.Largeur) * 4);
        else if (Rapide)
            Acc32.resize(static_cast<size_t>(source.Largeur) * 4);
        else
            Acc64.resize(static_cast<size_t>(source.Largeur) * K);
    }

    static uint64_t Memoire(int64_t W, int64_t H, int64_t w, int64_t h) {
        const int64_t tables = 12 * (w + h) + 4 * (W + w + H + h);
        return static_cast<uint64_t>(tables + 8 * K * W + 4 * w);
    }

protected:
    void Calcule(int32_t y) override {
        if (Rapide)
            Opaque(y);
        else
            Generale(y);
    }

private:
    static constexpr int K = 7; // R*A, G*A, B*A, A, then R, G, B for the fully transparent areas

    void Opaque(int32_t y) {
        const TNoyauxReechantillonnage& k = Noyaux();
        const size_t n = static_cast<size_t>(Source.Largeur) * 4;
        const uint32_t d = static_cast<uint32_t>(Ax.Total * Ay.Total);
        const int32_t* p = &Ay.Decalage[y];
        if (!Acc16.empty()) {
            for (int32_t j = 0; j < Ay.Nombre[y]; ++j)
                k.AccumuleOctets16(Acc16.data(), Source.Ligne(Ay.Debut[y] + j), n, Ay.Poids[*p + j], j == 0);
            k.HorizontaleOpaque16(Sortie.data(), Acc16.data(), Largeur, Ax.Debut.data(), Ax.Nombre.data(),
                                  Ax.Decalage.data(), Ax.Poids.data(), d, Ax.Facteur);
            return;
        }
        for (int32_t j = 0; j < Ay.Nombre[y]; ++j)
            k.AccumuleOctets(Acc32.data(), Source.Ligne(Ay.Debut[y] + j), n, Ay.Poids[*p + j], j == 0);
        k.HorizontaleOpaque(Sortie.data(), Acc32.data(), Largeur, Ax.Debut.data(), Ax.Nombre.data(),
                            Ax.Decalage.data(), Ax.Poids.data(), d, Ax.Facteur);
    }

    void Generale(int32_t y) {
        const size_t W = static_cast<size_t>(Source.Largeur);
        const uint64_t d = Ax.Total * Ay.Total;
        std::fill(Acc64.begin(), Acc64.end(), 0);
        for (int32_t j = 0; j < Ay.Nombre[y]; ++j) {
            const uint64_t oy = Ay.Poids[Ay.Decalage[y] + j];
            const uint8_t* s = Source.Ligne(Ay.Debut[y] + j);
            for (size_t i = 0; i < W; ++i) {
                const uint64_t a = s[4 * i + 3];
                uint64_t* c = &Acc64[i * K];
                c[0] += oy * a * s[4 * i];
                c[1] += oy * a * s[4 * i + 1];
                c[2] += oy * a * s[4 * i + 2];
                c[3] += oy * a;
                c[4] += oy * s[4 * i];
                c[5] += oy * s[4 * i + 1];
                c[6] += oy * s[4 * i + 2];
            }
        }
        uint8_t* o = Sortie.data();
        for (int32_t x = 0; x < Largeur; ++x, o += 4) {
            uint64_t somme[K] = {};
            for (int32_t i = 0; i < Ax.Nombre[x]; ++i) {
                const uint64_t ox = Ax.Poids[Ax.Decalage[x] + i];
                const uint64_t* c = &Acc64[static_cast<size_t>(Ax.Debut[x] + i) * K];
                for (int m = 0; m < K; ++m)
                    somme[m] += ox * c[m];
            }
            if (somme[3] > 0) {
                for (int m = 0; m < 3; ++m)
                    o[m] = DivArrondieExacte(somme[m], somme[3]);
                o[3] = DivArrondieExacte(somme[3], d);
            } else {
                for (int m = 0; m < 3; ++m)
                    o[m] = DivArrondieExacte(somme[4 + m], d);
                o[3] = 0;
            }
        }
    }

    const TAxe Ax, Ay;
    bool Rapide = false;
    std::vector<uint16_t> Acc16;
    std::vector<uint32_t> Acc32;
    std::vector<uint64_t> Acc64;
};

// Half-cosine interpolation along one axis grown from S to T: for each target pixel, the two source
// pixels around its centre and the weight of the second, (1 - cos(pi f)) / 2 for the fraction f of the way.
struct TInterpolation {
    std::vector<int32_t> I0, I1;
    std::vector<double> Poids1;
};

TInterpolation PrepareInterpolation(int64_t S, int64_t T) {
    TInterpolation r;
    r.I0.resize(static_cast<size_t>(T));
    r.I1.resize(static_cast<size_t>(T));
    r.Poids1.resize(static_cast<size_t>(T));
    for (int64_t t = 0; t < T; ++t) {
        // centre of t in source pixels: ((2t + 1) S - T) / 2T
        const int64_t num = (2 * t + 1) * S - T;
        const int64_t den = 2 * T;
        int64_t i0 = num >= 0 ? num / den : -((-num + den - 1) / den);
        const int64_t reste = num - i0 * den;
        double f = static_cast<double>(reste) / static_cast<double>(den);
        if (i0 < 0) {
            i0 = 0;
            f = 0;
        }
        const int64_t i1 = std::min(i0 + 1, S - 1);
        r.I0[t] = static_cast<int32_t>(i0);
        r.I1[t] = static_cast<int32_t>(i1);
        r.Poids1[t] = reste == 0 ? 0.0 : (1.0 - std::cos(std::numbers::pi * f)) / 2.0;
    }
    return r;
}

uint8_t Arrondi(double v) {
    const double r = std::floor(v + 0.5);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Both axes equal or growing. Rows interpolated across are kept for the two source rows in use, so that
// each source row is read once, in order.
class TInterpole : public TEtape {
public:
    TInterpole(TSourceLignes& source, int32_t largeur, int32_t hauteur)
        : TEtape(source, largeur, hauteur), Ix(PrepareInterpolation(source.Largeur, largeur)),
          Iy(PrepareInterpolation(source.Hauteur, hauteur)) {
        for (auto& l : Lignes)
            l.resize(static_cast<size_t>(largeur) * K);
    }

    static uint64_t Memoire(int64_t w, int64_t h) {
        return static_cast<uint64_t>(16 * (w + h) + 8 * 2 * K * w + 4 * w);
    }

protected:
    void Calcule(int32_t y) override {
        const double t1 = Iy.Poids1[y];
        const double t0 = 1.0 - t1;
        const double* l0 = Interpolee(Iy.I0[y]);
        const double* l1 = Interpolee(Iy.I1[y]);
        uint8_t* o = Sortie.data();
        for (int32_t x = 0; x < Largeur; ++x, l0 += K, l1 += K, o += 4) {
            const double a = t0 * l0[3] + t1 * l1[3];
            if (a > 0) {
                for (int m = 0; m < 3; ++m)
                    o[m] = Arrondi((t0 * l0[m] + t1 * l1[m]) / a);
            } else {
                for (int m = 0; m < 3; ++m)
                    o[m] = Arrondi(t0 * l0[4 + m] + t1 * l1[4 + m]);
            }
            o[3] = Arrondi(a);
        }
    }

private:
    static constexpr int K = 7; // R*A, G*A, B*A, A, R, G, B

    // Source row j interpolated across; the row of the lower number is the one replaced.
    const double* Interpolee(int32_t j) {
        for (int c = 0; c < 2; ++c)
            if (Numeros[c] == j)
                return Lignes[c].data();
        const int c = Numeros[0] == -1 || (Numeros[1] != -1 && Numeros[0] < Numeros[1]) ? 0 : 1;
        Numeros[c] = j;
        const uint8_t* s = Source.Ligne(j);
        double* l = Lignes[c].data();
        for (int32_t x = 0; x < Largeur; ++x, l += K) {
            const uint8_t* p0 = s + 4 * static_cast<size_t>(Ix.I0[x]);
            const uint8_t* p1 = s + 4 * static_cast<size_t>(Ix.I1[x]);
            const double t1 = Ix.Poids1[x];
            const double t0 = 1.0 - t1;
            const double a0 = t0 * p0[3];
            const double a1 = t1 * p1[3];
            for (int m = 0; m < 3; ++m) {
                l[m] = a0 * p0[m] + a1 * p1[m];
                l[4 + m] = t0 * p0[m] + t1 * p1[m];
            }
            l[3] = a0 + a1;
        }
        return Lignes[c].data();
    }

    const TInterpolation Ix, Iy;
    std::vector<double> Lignes[2];
    int32_t Numeros[2] = {-1, -1};
};

} // namespace

TLignesImage::TLignesImage(const TImageRGBA& image)
    : TSourceLignes(image.Largeur, image.Hauteur, ToutOpaque(image)), Image(image) {}

TLignesReechantillonnees::TLignesReechantillonnees(TSourceLignes& source, int32_t largeur, int32_t hauteur)
    : TSourceLignes(largeur, hauteur, source.Opaque), Fin(&source) {
    if (largeur < 1 || hauteur < 1 || source.Largeur < 1 || source.Hauteur < 1)
        throw EErreur("Rééchantillonnage impossible vers une image vide");
    const bool reduitX = largeur < source.Largeur;
    const bool reduitY = hauteur < source.Hauteur;
    if (largeur == source.Largeur && hauteur == source.Hauteur)
        return;
    if (!reduitX && !reduitY) {
        Etapes[0] = std::make_unique<TInterpole>(source, largeur, hauteur);
    } else if (reduitX && hauteur > source.Hauteur) {
        Etapes[0] = std::make_unique<TMoyenne>(source, largeur, source.Hauteur);
        Etapes[1] = std::make_unique<TInterpole>(*Etapes[0], largeur, hauteur);
    } else if (reduitY && largeur > source.Largeur) {
        Etapes[0] = std::make_unique<TMoyenne>(source, source.Largeur, hauteur);
        Etapes[1] = std::make_unique<TInterpole>(*Etapes[0], largeur, hauteur);
    } else {
        Etapes[0] = std::make_unique<TMoyenne>(source, largeur, hauteur);
    }
    Fin = Etapes[1] ? Etapes[1].get() : Etapes[0].get();
}

TLignesReechantillonnees::~TLignesReechantillonnees() = default;

uint64_t MemoireReechantillonnage(int32_t largeurSource, int32_t hauteurSource, int32_t largeur,
                                  int32_t hauteur) {
    // Both stages at their largest, whichever the sizes need.
    const int64_t W = std::max(largeurSource, largeur), H = std::max(hauteurSource, hauteur);
    return TMoyenne::Memoire(W, H, W, H) + TInterpole::Memoire(largeur, hauteur);
}

TImageRGBA TImageRGBA::Cree(int32_t largeur, int32_t hauteur) {
    TImageRGBA image;
    image.Largeur = largeur;
    image.Hauteur = hauteur;
    image.Pixels = std::make_unique_for_overwrite<uint8_t[]>(image.NbOctets());
    return image;
}

TImageRGBA Reechantillonne(const TImageRGBA& source, int32_t largeur, int32_t hauteur) {
    TLignesImage lignes(source);
    TLignesReechantillonnees r(lignes, largeur, hauteur);
    TImageRGBA dst = TImageRGBA::Cree(largeur, hauteur);
    dst.Opaque = r.Opaque;
    const size_t n = static_cast<size_t>(largeur) * 4;
    for (int32_t y = 0; y < hauteur; ++y)
        std::memcpy(dst.Ligne(y), r.Ligne(y), n);
    return dst;
}

uint8_t ValeurGris(uint8_t r, uint8_t g, uint8_t b) {
    // The extended-precision value differs from the exact 257 (299 r + 587 g + 114 b) / 1000 by far less
    // than 1/1000, so the high byte of its rounding is that of the exact value, (257 t + 500) / 256000,
    // except when the exact value lies on a rounding boundary: only then the extended arithmetic decides.
    const uint32_t t = 299u * r + 587u * g + 114u * b;
    const uint32_t n = 257u * t + 500u;
    if (n % 256000u != 0)
        return static_cast<uint8_t>(n / 256000u);
    const long double gris = 0.299L * (257.0L * r) + 0.587L * (257.0L * g) + 0.114L * (257.0L * b);
    return static_cast<uint8_t>(static_cast<uint32_t>(rintl(gris)) >> 8);
}

void ConvertitEnGris(const uint8_t* rgba, size_t n, uint8_t* sortie) {
    // By blocks through the vector loop; a block holding a pixel on a rounding boundary is redone here.
    constexpr size_t bloc = 256;
    const TNoyauxReechantillonnage& k = Noyaux();
    for (size_t debut = 0; debut < n; debut += bloc) {
        const size_t m = std::min(bloc, n - debut);
        const uint8_t* p = rgba + 4 * debut;
        if (!k.GrisEntier(p, m, sortie + debut))
            for (size_t i = 0; i < m; ++i)
                sortie[debut + i] = ValeurGris(p[4 * i], p[4 * i + 1], p[4 * i + 2]);
    }
}

void ConvertitEnGris(const TImageRGBA& image, uint8_t* sortie) {
    ConvertitEnGris(image.Pixels.get(),
                    static_cast<size_t>(image.Largeur) * static_cast<size_t>(image.Hauteur), sortie);
}

void ForceNoyauxPortables(bool portables) {
    NoyauxChoisis().store(portables ? &portable::Table : NoyauxMeilleurs(), std::memory_order_relaxed);
}

bool NoyauxSimdActifs() {
    return &Noyaux() != &portable::Table;
}

// Test-data generator: a synthetic textured "world" and photographs of it, each a view with a known
// affine map (shift, small rotation, small scale change), a brightness change and noise, laid out in a
// grid with a given overlap. Writes the photographs, a camera file, a points file, a project file and
// "transforms.txt" with each photograph's map and the pairs that overlap by a third or more.
// Deterministic for a seed.
//
//   genere_scene [--sortie DOSSIER] [--nombre N] [--largeur L] [--hauteur H] [--graine G]
//                [--format ppm|pgm] [--recouvrement R] [--monde]
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include "Erreurs.h"
#include "FichierSortie.h"
#include "Format.h"
#include "Pgm.h"

namespace {

// splitmix64: the same sequence on every machine, unlike the standard distributions.
class TAlea {
public:
    // The state starts as the seed itself. Seed 0 also yields a full sequence, because each step
    // adds a constant before mixing.
    explicit TAlea(uint64_t graine) : Etat(graine) {}
    uint64_t Suivant() {
        // Each call advances the state by a fixed odd constant, wrapping modulo 2^64, then mixes
        // it with two xor-shift-multiply rounds.
        uint64_t z = (Etat += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The top 53 bits scaled by 2^-53 give a value in [0, 1) that a double holds exactly.
    double Uniforme() { return static_cast<double>(Suivant() >> 11) * 0x1.0p-53; }
    // The result lies in [a, b). Each call takes one draw from the sequence.
    double Entre(double a, double b) { return a + (b - a) * Uniforme(); }
    // Close to a unit normal (sum of four uniforms), cheap enough for every pixel.
    float Bruit() {
        // One 64-bit draw gives four 16-bit uniforms. Their sum divided by 65535 lies in [0, 4]
        // with mean 2 and variance 4/12. Subtracting 2 and multiplying by sqrt(3) gives mean 0 and
        // variance 1.
        const uint64_t r = Suivant();
        uint32_t s = 0;
        for (int i = 0; i < 4; ++i)
            s += static_cast<uint32_t>((r >> (16 * i)) & 0xffff);
        return (static_cast<float>(s) / 65535.0f - 2.0f) * 1.7320508f;
    }

private:
    uint64_t Etat;
};

// These are the defaults, and LitOptions overwrites only the options it is given.
struct TOptions {
    std::string Sortie = "scene";
    int Nombre = 12;
    int Largeur = 1200;
    int Hauteur = 900;
    int64_t Graine = 1;
    std::string Format = "ppm";
    double Recouvrement = 0.5;
    bool Monde = false;
};

// Image of 8-bit RGB pixels, row after row.
struct TImage {
    int Largeur = 0;
    int Hauteur = 0;
    // Rgb holds 3 * Largeur * Hauteur bytes, one R, G, B triple per pixel.
    std::vector<uint8_t> Rgb;
};

// How photographs are written; another format (JPEG through the image library) only needs another writer.
class TEcrivainImage {
public:
    virtual ~TEcrivainImage() = default;
    // Genere appends this extension to each photograph's name, so the names match the chosen
    // format.
    virtual std::string Extension() const = 0;
    virtual void Ecrit(const std::string& nom, const TImage& image) const = 0;
};

class TEcrivainPpm : public TEcrivainImage {
public:
    std::string Extension() const override { return ".ppm"; }
    void Ecrit(const std::string& nom, const TImage& image) const override {
        TFichierAtomique f(nom);
        // The binary PPM header (P6, the width and height, the maximum 255) is followed by the raw
        // RGB bytes. Valide is called only after both writes.
        f.Ecrit("P6\n" + FormatEntier(image.Largeur) + " " + FormatEntier(image.Hauteur) + "\n255\n");
        f.Ecrit(image.Rgb.data(), image.Rgb.size());
        f.Valide();
    }
};

class TEcrivainPgm : public TEcrivainImage {
public:
    std::string Extension() const override { return ".pgm"; }
    void Ecrit(const std::string& nom, const TImage& image) const override {
        std::vector<uint8_t> gris(image.Rgb.size() / 3);
        for (size_t i = 0; i < gris.size(); ++i) {
            const uint32_t r = image.Rgb[3 * i], v = image.Rgb[3 * i + 1], b = image.Rgb[3 * i + 2];
            // The BT.601 luma weights are in thousandths, and + 500 rounds to nearest: white (255,
            // 255, 255) gives (1000 * 255 + 500) / 1000 = 255.
            gris[i] = static_cast<uint8_t>((299 * r + 587 * v + 114 * b + 500) / 1000);
        }
        EcritPgm(nom, image.Largeur, image.Hauteur, gris.data());
    }
};

// Map from full-size photograph pixels (the centre of the top-left pixel at 0, 0) to world pixels:
// X = A*x + B*y + C, Y = D*x + E*y + F.
struct TAffine {
    double A, B, C, D, E, F;
    std::array<double, 2> Applique(double x, double y) const {
        return {A * x + B * y + C, D * x + E * y + F};
    }
    TAffine Inverse() const {
        // The inverse is the adjugate divided by the determinant, and its translation is minus the
        // inverse linear part applied to (C, F). The maps built in Genere have det = s^2 with s
        // from 0.92 to 1.08, never 0.
        const double det = A * E - B * D;
        const double ia = E / det, ib = -B / det, id = -D / det, ie = A / det;
        return {ia, ib, -(ia * C + ib * F), id, ie, -(id * C + ie * F)};
    }
};

struct TVue {
    std::string Nom;
    TAffine Carte;
    // Each photograph pixel becomes world value * Gain + Decalage + noise.
    double Gain, Decalage;
};

// Smooth random field: random values on a lattice of step `pas`, interpolated with a smoothstep.
void AjouteBruitValeur(std::vector<float>& champ, int largeur, int hauteur, double pas, float amplitude,
                       TAlea& alea) {
    // The lattice gets 3 extra points per axis, so that row iy + 1 and column i + 1 exist even for
    // the last pixel, whose lattice index is at most largeur / pas.
    const int nx = static_cast<int>(largeur / pas) + 3, ny = static_cast<int>(hauteur / pas) + 3;
    std::vector<float> treillis(static_cast<size_t>(nx) * ny);
    for (float& v : treillis)
        v = static_cast<float>(alea.Uniforme() * 2 - 1) * amplitude;
    // The smoothstep 3t^2 - 2t^3 has zero slope at lattice points, so the field shows no creases
    // along the lattice lines.
    auto lisse = [](double t) { return static_cast<float>(t * t * (3 - 2 * t)); };
    // The column index and weight depend only on x, so they are computed once and reused for every
    // row.
    std::vector<int> ix(largeur);
    std::vector<float> tx(largeur);
    for (int x = 0; x < largeur; ++x) {
        const double u = x / pas;
        ix[x] = static_cast<int>(u);
        tx[x] = lisse(u - ix[x]);
    }
    for (int y = 0; y < hauteur; ++y) {
        const double v = y / pas;
        const int iy = static_cast<int>(v);
        const float ty = lisse(v - iy);
        const float* l0 = &treillis[static_cast<size_t>(iy) * nx];
        const float* l1 = l0 + nx;
        float* ligne = &champ[static_cast<size_t>(y) * largeur];
        for (int x = 0; x < largeur; ++x) {
            const int i = ix[x];
            const float haut = l0[i] + (l0[i + 1] - l0[i]) * tx[x];
            const float bas = l1[i] + (l1[i + 1] - l1[i]) * tx[x];
            // The field is added to, not assigned, so Monde can stack several scales in the same
            // field.
            ligne[x] += haut + (bas - haut) * ty;
        }
    }
}

// Random discs, rings and rotated rectangles, blended over the field: sharp, distinctive structures.
void AjouteFormes(std::vector<float>& champ, int largeur, int hauteur, TAlea& alea) {
    // There is one shape per 900 pixels of area: a 1200 x 900 world gets 1200 shapes.
    const int nombre = static_cast<int>(static_cast<double>(largeur) * hauteur / 900.0);
    for (int k = 0; k < nombre; ++k) {
        const double cx = alea.Entre(0, largeur), cy = alea.Entre(0, hauteur);
        // The radius is log-uniform from 2.5 to 35 (2.5 * 14), so each doubling of size gets the
        // same share of shapes.
        const double r = 2.5 * std::exp(alea.Entre(0, std::log(14.0)));
        // Type 0 is a disc, 1 a ring and 2 a rotated rectangle.
        const int type = static_cast<int>(alea.Suivant() % 3);
        const double angle = alea.Entre(0, std::numbers::pi);
        const double ca = std::cos(angle), sa = std::sin(angle);
        const double allonge = alea.Entre(0.3, 1.0);
        const float valeur = static_cast<float>(alea.Entre(-90, 90));
        const float opacite = static_cast<float>(alea.Entre(0.5, 1.0));
        // The loop covers only the shape's bounding box, grown by one pixel and clamped to the
        // image.
        const int x0 = std::max(0, static_cast<int>(cx - r) - 1),
                  x1 = std::min(largeur - 1, static_cast<int>(cx + r) + 1);
        const int y0 = std::max(0, static_cast<int>(cy - r) - 1),
                  y1 = std::min(hauteur - 1, static_cast<int>(cy + r) + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - cx, dy = y - cy;
                bool dedans;
                if (type == 0) {
                    dedans = dx * dx + dy * dy < r * r;
                } else if (type == 1) {
                    const double d2 = dx * dx + dy * dy;
                    // The ring lies between 0.6 r and r, since 0.36 = 0.6^2.
                    dedans = d2 < r * r && d2 > 0.36 * r * r;
                } else {
                    // The offset is turned into the rectangle's own axes, where its half-sizes are
                    // 0.7 r and 0.7 r * allonge.
                    const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
                    dedans = std::abs(u) < r * 0.7 && std::abs(v) < r * 0.7 * allonge;
                }
                if (dedans) {
                    float& p = champ[static_cast<size_t>(y) * largeur + x];
                    // The pixel moves toward valeur by opacite: 1 replaces it, and 0.5 goes
                    // halfway.
                    p += (valeur - p) * opacite;
                }
            }
    }
}

// 3x3 box blur, so that the shapes' edges are not aliased.
void Adoucit(std::vector<float>& champ, int largeur, int hauteur) {
    // The blur is separable: a horizontal pass into tmp, then a vertical pass back, 6 reads per
    // pixel instead of 9. At the borders the missing neighbour is replaced by the pixel itself.
    std::vector<float> tmp(champ.size());
    for (int y = 0; y < hauteur; ++y)
        for (int x = 0; x < largeur; ++x) {
            const size_t i = static_cast<size_t>(y) * largeur + x;
            const int g = x > 0 ? -1 : 0, d = x + 1 < largeur ? 1 : 0;
            tmp[i] = (champ[i + g] + champ[i] + champ[i + d]) / 3;
        }
    for (int y = 0; y < hauteur; ++y)
        for (int x = 0; x < largeur; ++x) {
            const size_t i = static_cast<size_t>(y) * largeur + x;
            const size_t h = y > 0 ? i - largeur : i, b = y + 1 < hauteur ? i + largeur : i;
            champ[i] = (tmp[h] + tmp[i] + tmp[b]) / 3;
        }
}

uint8_t Octet(float v) {
    // The value is rounded, then clamped: -3.6 gives -4 and then 0, and 255.5 gives 256 and then
    // 255.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

TImage Monde(int largeur, int hauteur, TAlea& alea) {
    const size_t n = static_cast<size_t>(largeur) * hauteur;
    std::vector<float> gris(n, 0.0f);
    // Five scales are summed, with amplitude 6 * pas^0.45: about 78 for step 300 and 15 for step
    // 8, so coarse variation dominates and fine detail remains.
    for (double pas : {300.0, 120.0, 50.0, 20.0, 8.0})
        AjouteBruitValeur(gris, largeur, hauteur, pas, static_cast<float>(6.0 * std::pow(pas, 0.45)), alea);
    AjouteFormes(gris, largeur, hauteur, alea);
    Adoucit(gris, largeur, hauteur);
    // Three slow fields, one per channel, each within ±0.25, scale each channel by 0.75 to 1.25
    // and give the grey texture a varying tint.
    std::array<std::vector<float>, 3> teinte;
    for (auto& t : teinte) {
        t.assign(n, 0.0f);
        AjouteBruitValeur(t, largeur, hauteur, 400.0, 0.25f, alea);
    }
    TImage monde{largeur, hauteur, std::vector<uint8_t>(3 * n)};
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            monde.Rgb[3 * i + c] = Octet((128.0f + gris[i]) * (1.0f + teinte[c][i]));
    return monde;
}

TImage Photographie(const TImage& monde, const TVue& vue, int largeur, int hauteur, TAlea& alea) {
    TImage photo{largeur, hauteur, std::vector<uint8_t>(static_cast<size_t>(largeur) * hauteur * 3)};
    const auto gain = static_cast<float>(vue.Gain), decalage = static_cast<float>(vue.Decalage);
    uint8_t* sortie = photo.Rgb.data();
    for (int y = 0; y < hauteur; ++y)
        for (int x = 0; x < largeur; ++x) {
            // The world is sampled bilinearly. ix is clamped to Largeur - 2 so that p + 3 and the
            // next row q stay inside, and fx and fy are clamped so that points outside the world
            // repeat its edge.
            const auto [mx, my] = vue.Carte.Applique(x, y);
            const int ix = std::clamp(static_cast<int>(std::floor(mx)), 0, monde.Largeur - 2);
            const int iy = std::clamp(static_cast<int>(std::floor(my)), 0, monde.Hauteur - 2);
            const auto fx = static_cast<float>(std::clamp(mx - ix, 0.0, 1.0));
            const auto fy = static_cast<float>(std::clamp(my - iy, 0.0, 1.0));
            const uint8_t* p = &monde.Rgb[3 * (static_cast<size_t>(iy) * monde.Largeur + ix)];
            const uint8_t* q = p + 3 * static_cast<size_t>(monde.Largeur);
            // One noise draw per pixel is shared by the three channels, so the noise is grey with
            // a standard deviation of about 2.
            const float bruit = 2.0f * alea.Bruit();
            for (int c = 0; c < 3; ++c) {
                const float haut = p[c] + (p[c + 3] - p[c]) * fx;
                const float bas = q[c] + (q[c + 3] - q[c]) * fx;
                *sortie++ = Octet((haut + (bas - haut) * fy) * gain + decalage + bruit);
            }
        }
    return photo;
}

// Share of photograph i's area that photograph j also sees, from a grid of sample points.
double PartVue(const TVue& i, const TVue& j, int largeur, int hauteur) {
    // A grid of 48 x 36 sample points at cell centres of photograph i is mapped to the world, then
    // into photograph j's pixels. A point counts when it falls within j's pixel edges, from -0.5
    // to size - 0.5.
    const TAffine versJ = j.Carte.Inverse();
    int dedans = 0, total = 0;
    for (int a = 0; a < 48; ++a)
        for (int b = 0; b < 36; ++b) {
            const auto [mx, my] =
                i.Carte.Applique((a + 0.5) * largeur / 48 - 0.5, (b + 0.5) * hauteur / 36 - 0.5);
            const auto [x, y] = versJ.Applique(mx, my);
            ++total;
            if (x >= -0.5 && x < largeur - 0.5 && y >= -0.5 && y < hauteur - 0.5)
                ++dedans;
        }
    return static_cast<double>(dedans) / total;
}

// The number is padded with zeros on the left: Numero(3, 2) gives "03", and a longer number such
// as 123 stays as it is.
std::string Numero(int i, int chiffres) {
    std::string s = FormatEntier(i);
    return std::string(s.size() < static_cast<size_t>(chiffres) ? chiffres - s.size() : 0, '0') + s;
}

void EcritTexte(const std::string& nom, const std::string& texte) {
    TFichierAtomique f(nom);
    f.Ecrit(texte);
    f.Valide();
}

// The whole text must be consumed and the value must lie in [mini, maxi], so "12a", an empty text
// and a leading "+" (which from_chars refuses) are all errors.
template <typename T> T LitValeur(const std::string& option, const std::string& texte, T mini, T maxi) {
    T v{};
    const char* fin = texte.data() + texte.size();
    const auto [ptr, err] = std::from_chars(texte.data(), fin, v);
    if (err != std::errc() || ptr != fin || v < mini || v > maxi)
        throw EConversion("Option " + option + " : valeur \"" + texte + "\" invalide");
    return v;
}

TOptions LitOptions(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Help prints and exits at once with status 0, whatever options come before it.
        if (option == "--aide" || option == "-h") {
            const std::string usage =
                "genere_scene [--sortie DOSSIER] [--nombre N] [--largeur L] [--hauteur H] [--graine G]\n"
                "             [--format ppm|pgm] [--recouvrement R] [--monde]\n";
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            std::exit(0);
        }
        if (option == "--monde") {
            o.Monde = true;
            continue;
        }
        // Every option except --monde takes the next argument as its value, even when that
        // argument starts with "--".
        if (i + 1 >= argc)
            throw EErreur("Option " + option + " : valeur manquante");
        const std::string valeur = argv[++i];
        if (option == "--sortie")
            o.Sortie = valeur;
        else if (option == "--nombre")
            o.Nombre = LitValeur(option, valeur, 1, 999);
        else if (option == "--largeur")
            o.Largeur = LitValeur(option, valeur, 32, 20000);
        else if (option == "--hauteur")
            o.Hauteur = LitValeur(option, valeur, 32, 20000);
        else if (option == "--graine")
            o.Graine = LitValeur<int64_t>(option, valeur, 0, INT64_MAX);
        else if (option == "--recouvrement")
            o.Recouvrement = LitValeur(option, valeur, 0.0, 0.9);
        else if (option == "--format" && (valeur == "ppm" || valeur == "pgm"))
            o.Format = valeur;
        else
            throw EErreur("Option inconnue ou valeur invalide : " + option + " " + valeur);
    }
    return o;
}

void Genere(const TOptions& o) {
    // All random draws come from this one generator in a fixed order: view parameters, then the
    // world, then each photograph's noise in view order. The same seed and options therefore give
    // the same files, and inserting a draw anywhere changes everything after it.
    TAlea alea(static_cast<uint64_t>(o.Graine));
    // The grid is square enough: 12 photographs give 4 columns and 3 rows.
    const int colonnes = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(o.Nombre))));
    // The grid step is size * (1 - overlap): 1200 pixels with 0.5 overlap gives 600.
    const double pasX = o.Largeur * (1 - o.Recouvrement), pasY = o.Hauteur * (1 - o.Recouvrement);
    std::unique_ptr<TEcrivainImage> ecrivain;
    if (o.Format == "pgm")
        ecrivain = std::make_unique<TEcrivainPgm>();
    else
        ecrivain = std::make_unique<TEcrivainPpm>();

    // The views, first in world units around the grid, then shifted so that the world starts at 0.
    std::vector<TVue> vues;
    // This is the photograph's centre in pixel-centre coordinates, with pixels from 0 to size - 1.
    const double cx = (o.Largeur - 1) / 2.0, cy = (o.Hauteur - 1) / 2.0;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (int i = 0; i < o.Nombre; ++i) {
        // The centre is jittered by ±3% of the photograph's size.
        const double centreX = (i % colonnes) * pasX + alea.Entre(-0.03, 0.03) * o.Largeur;
        const double centreY = (i / colonnes) * pasY + alea.Entre(-0.03, 0.03) * o.Hauteur;
        const double theta = alea.Entre(-6, 6) * std::numbers::pi / 180;
        const double s = alea.Entre(0.92, 1.08);
        const double a = s * std::cos(theta), d = s * std::sin(theta);
        // [a -d; d a] rotates by theta and scales by s. C and F are chosen so that the
        // photograph's centre (cx, cy) lands on (centreX, centreY).
        TAffine carte{a, -d, 0, d, a, 0};
        carte.C = centreX - (a * cx - d * cy);
        carte.F = centreY - (d * cx + a * cy);
        TVue vue{"vue_" + Numero(i + 1, 2) + ecrivain->Extension(), carte, alea.Entre(0.8, 1.15),
                 alea.Entre(-12, 12)};
        // The four outer pixel corners bound the mapped photograph, because the map is affine, so
        // they alone grow the world's bounding box.
        for (const auto [x, y] : {std::array<double, 2>{-0.5, -0.5},
                                  {o.Largeur - 0.5, -0.5},
                                  {-0.5, o.Hauteur - 0.5},
                                  {o.Largeur - 0.5, o.Hauteur - 0.5}}) {
            const auto [mx, my] = carte.Applique(x, y);
            minX = std::min(minX, mx), maxX = std::max(maxX, mx);
            minY = std::min(minY, my), maxY = std::max(maxY, my);
        }
        vues.push_back(vue);
    }
    constexpr double marge = 16;
    // The maps are shifted so that the floored minimum corner lands at marge, leaving a 16-pixel
    // border on every side.
    for (TVue& v : vues) {
        v.Carte.C += marge - std::floor(minX);
        v.Carte.F += marge - std::floor(minY);
    }
    const int largeurMonde = static_cast<int>(std::ceil(maxX) - std::floor(minX) + 2 * marge);
    const int hauteurMonde = static_cast<int>(std::ceil(maxY) - std::floor(minY) + 2 * marge);

    // Some 20 bytes per world pixel while the texture is built.
    if (static_cast<double>(largeurMonde) * hauteurMonde > 1e8)
        throw EErreur("Scène trop grande : le monde aurait " + FormatEntier(largeurMonde) + " x " +
                      FormatEntier(hauteurMonde) + " pixels (100 millions au plus)");
    // An existing folder is not an error, and only a real failure sets err.
    std::error_code err;
    std::filesystem::create_directories(o.Sortie, err);
    if (err)
        throw EFichier("Impossible de créer le dossier " + o.Sortie + " : " + err.message(), o.Sortie);
    const std::string dossier = o.Sortie + "/";

    // The world is built only after the size check and the folder creation, so a refused scene
    // costs no texture work.
    const TImage monde = Monde(largeurMonde, hauteurMonde, alea);
    if (o.Monde)
        TEcrivainPpm().Ecrit(dossier + "monde.ppm", monde);
    // Each photograph is built and written before the next, so only one is held in memory at a
    // time.
    for (const TVue& v : vues)
        ecrivain->Ecrit(dossier + v.Nom, Photographie(monde, v, o.Largeur, o.Hauteur, alea));

    EcritTexte(dossier + "camera.txt",
               "Caméra de la scène synthétique\nCapteur fictif\nTaille des images :\n" +
                   FormatEntier(o.Largeur) + " " + FormatEntier(o.Hauteur) + "\n");
    // The points file is fixed text, identical for every scene.
    EcritTexte(dossier + "points.txt",
               "1 0.000 0.000 0.000\n57 12.500 3.250 0.000\n1234 4.000 8.000 1.500\n");
    // The project file lists the points file, then for each view its name, its 1-based number and
    // fixed lines that refer to camera.txt.
    std::string cvn = "points.txt\n";
    for (size_t i = 0; i < vues.size(); ++i)
        cvn += vues[i].Nom + " " + FormatEntier(static_cast<int64_t>(i + 1)) + "\n0\ncamera.txt\n0\n0\n";
    EcritTexte(dossier + "scene.cvn", cvn);

    std::string t = "# Scène synthétique : graine " + FormatEntier(o.Graine) + ", " + FormatEntier(o.Nombre) +
                    " photographies de " + FormatEntier(o.Largeur) + " x " + FormatEntier(o.Hauteur) +
                    " pixels\n"
                    "# monde LARGEUR HAUTEUR : taille de la texture du monde, en pixels\n"
                    "# photo NOM a b c d e f : X = a*x + b*y + c, Y = d*x + e*y + f, du pixel (x, y) de la\n"
                    "#   photographie en pleine taille (centre du pixel en haut à gauche : 0, 0) au monde\n"
                    "# couple NOM1 NOM2 r : les deux photographies voient en commun au moins la part r de\n"
                    "#   chacune, r >= 1/3\n";
    t += "monde " + FormatEntier(largeurMonde) + " " + FormatEntier(hauteurMonde) + "\n";
    for (const TVue& v : vues) {
        t += "photo " + v.Nom;
        for (double c : {v.Carte.A, v.Carte.B, v.Carte.C, v.Carte.D, v.Carte.E, v.Carte.F}) {
            // Appended in two steps: g++ 12 warns wrongly on " " + string here.
            t += ' ';
            t += FormatFixe(c, 0, 9);
        }
        t += "\n";
    }
    // Each unordered pair is checked once. r is the smaller of the two shares, so each photograph
    // sees at least r of the other, and only pairs with r of 1/3 or more are listed.
    for (size_t i = 0; i < vues.size(); ++i)
        for (size_t j = i + 1; j < vues.size(); ++j) {
            const double r = std::min(PartVue(vues[i], vues[j], o.Largeur, o.Hauteur),
                                      PartVue(vues[j], vues[i], o.Largeur, o.Hauteur));
            if (r >= 1.0 / 3)
                t += "couple " + vues[i].Nom + " " + vues[j].Nom + " " + FormatFixe(r, 0, 4) + "\n";
        }
    EcritTexte(dossier + "transforms.txt", t);
}

} // namespace

// Any error, including a bad option, is reported as one line on stderr with exit status 1.
int main(int argc, char** argv) {
    try {
        Genere(LitOptions(argc, argv));
        return 0;
    } catch (const std::exception& e) {
        const std::string ligne = std::string("genere_scene : ") + e.what() + "\n";
        std::fwrite(ligne.data(), 1, ligne.size(), stderr);
        return 1;
    }
}

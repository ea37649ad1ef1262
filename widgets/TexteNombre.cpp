#include "TexteNombre.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Systeme.h"

#if LIGAPT_WINDOWS
#include <charconv>
#else
#include <locale.h>
#endif

#include "Format.h"
#include "SyntaxeEntier.h"

namespace {

// A line edit holds at most 32767 characters: a wider padding would only be cut by the box, and an
// absurd width must not allocate gigabytes.
constexpr int64_t LargeurMaxi = 32767;

// Longest text the reads accept.
constexpr size_t LongueurMaxiLue = 255;

constexpr int ChiffresMaxi = ChiffresReelGeneral;

std::string Cadre(std::string texte, int64_t largeur) {
    if (largeur > LargeurMaxi)
        largeur = LargeurMaxi;
    if (largeur > static_cast<int64_t>(texte.size()))
        texte.insert(0, static_cast<size_t>(largeur) - texte.size(), ' ');
    return texte;
}

bool EstBlanc(char c) {
    return c == ' ' || c == '\t';
}
bool EstChiffre(char c) {
    return c >= '0' && c <= '9';
}

// The general format: p significant digits, plain notation for -5 <= e <= p - 1, else mantissa and
// exponent with "E", no "+" and no leading zeros.
std::string TexteGeneral(TReel valeur, int p) {
    if (valeur == 0)
        return "0";
    // fmt gives the p correctly rounded digits and the exponent after rounding (9.99 -> 1.00e+01).
    const std::string sci = fmt::format("{:.{}e}", valeur, p - 1);
    std::string r;
    size_t i = 0;
    if (sci[0] == '-') {
        r.push_back('-');
        i = 1;
    }
    std::string chiffres;
    for (; i < sci.size() && sci[i] != 'e'; ++i)
        if (EstChiffre(sci[i]))
            chiffres.push_back(sci[i]);
    const int e = std::atoi(sci.c_str() + i + 1);

    const bool simple = e >= -5 && e <= p - 1;
    std::string entier, fraction;
    if (simple && e >= 0) {
        entier = chiffres.substr(0, static_cast<size_t>(e) + 1);
        fraction = chiffres.substr(static_cast<size_t>(e) + 1);
    } else if (simple) {
        entier.push_back('0');
        fraction.append(static_cast<size_t>(-e - 1), '0');
        fraction.append(chiffres);
    } else {
        entier = chiffres.substr(0, 1);
        fraction = chiffres.substr(1);
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    r.append(entier);
    if (!fraction.empty()) {
        r.push_back('.');
        r.append(fraction);
    }
    if (!simple) {
        r.push_back('E');
        if (e < 0)
            r.push_back('-');
        r.append(std::to_string(e < 0 ? -e : e));
    }
    return r;
}

} // namespace

std::string TexteEntier(int32_t valeur, int32_t f1) {
    const int64_t largeur = f1 < 0 ? -static_cast<int64_t>(f1) : f1;
    return Cadre(fmt::format("{}", valeur), largeur);
}

std::string TexteReel(TReel valeur, int32_t f1, int32_t f2) {
    if (valeur == 0)
        valeur = 0; // -0 is written as 0
    std::string texte;
    if (!std::isfinite(valeur))
        texte = fmt::format("{}", valeur);
    else if (f2 >= 0)
        texte = FormatFixe(valeur, 0, f2 > 18 ? 18 : f2);
    else {
        const int64_t p = -static_cast<int64_t>(f2);
        texte = TexteGeneral(valeur, static_cast<int>(p > ChiffresMaxi ? ChiffresMaxi : p));
    }
    return Cadre(std::move(texte), f1);
}

bool LitEntierEdit(const std::string& texte, int32_t& valeur) {
    valeur = 0;
    if (texte.size() > LongueurMaxiLue)
        return false;
    size_t i = 0;
    const size_t n = texte.size();
    while (i < n && EstBlanc(texte[i]))
        ++i;
    bool negatif = false;
    if (i < n && (texte[i] == '+' || texte[i] == '-'))
        negatif = texte[i++] == '-';

    const unsigned base = BaseEntier(texte, i);
    if (i == n)
        return false;

    // The magnitude, bounded by 2^64 - 1 for the other bases and by 2^63 (or 2^63 - 1) in decimal.
    const uint64_t limite = base != 10 ? UINT64_MAX : (negatif ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1);
    uint64_t m = 0;
    for (; i < n; ++i) {
        const int c = ChiffreEntier(texte[i], base);
        if (c < 0)
            return false;
        if (m > (limite - static_cast<uint64_t>(c)) / base)
            return false;
        m = m * base + static_cast<uint64_t>(c);
    }
    if (negatif)
        m = uint64_t{0} - m;
    // The low 32 bits, in two's complement.
    valeur = static_cast<int32_t>(static_cast<uint32_t>(m & 0xFFFFFFFFu));
    return true;
}

int32_t ValeurEntierEdit(const std::string& texte) {
    int32_t v = 0;
    return LitEntierEdit(texte, v) ? v : 0;
}

TReel ValeurReelEdit(const std::string& texte) {
    if (texte.size() > LongueurMaxiLue)
        return 0;
    size_t i = 0;
    const size_t n = texte.size();
    while (i < n && EstBlanc(texte[i]))
        ++i;
    const size_t debut = i;
    if (i < n && (texte[i] == '+' || texte[i] == '-'))
        ++i;
    int chiffres = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (EstChiffre(texte[i]))
            ++chiffres;
        else if (texte[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (chiffres == 0)
        return 0;
    if (i < n && (texte[i] == 'e' || texte[i] == 'E')) {
        ++i;
        if (i < n && (texte[i] == '+' || texte[i] == '-'))
            ++i;
        int exposant = 0;
        for (; i < n && EstChiffre(texte[i]); ++i)
            ++exposant;
        if (exposant == 0)
            return 0;
    }
    if (i != n)
        return 0;

    // The syntax is checked: the conversion below only has to be exact and ignore the locale.
    const std::string nombre = texte.substr(debut);
#if LIGAPT_WINDOWS
    const char* d = nombre.c_str();
    if (*d == '+')
        ++d;
    double v = 0;
    const auto res = std::from_chars(d, nombre.c_str() + nombre.size(), v);
    return res.ec == std::errc() ? v : 0;
#else
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    errno = 0;
    const long double v = strtold_l(nombre.c_str(), nullptr, c);
    // Beyond the range of the type is not a number; an underflow keeps its (tiny or zero) result.
    if (errno == ERANGE && std::isinf(v))
        return 0;
    return v;
#endif
}

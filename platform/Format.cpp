/*
 * Turns numbers and printf-like resource texts into strings without going through the C locale.
 * FormatEntier, FormatMo and the double and float FormatFixe build blank-padded fields with fmt.
 * The long double FormatFixe goes through FixeExact, which splits the value into m * 2^q and works
 * it out with exact integer arithmetic. LitEmplacement reads one placeholder into a TEmplacement,
 * and both ArgumentsDuFormat (the argument signature a text expects) and FormateModele (the actual
 * formatting) rely on it. Formate retries with the text TexteOriginal gives back when the
 * translated one raises EErreur.
 */
#include "Format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Erreurs.h"
#include "Ressources.h"

std::string FormatEntier(int64_t valeur, int largeur) {
    // The magnitude is used as the width, so -8 and 8 both give a field of at least 8 characters.
    const int w = largeur < 0 ? -largeur : largeur;
    return fmt::format("{:>{}}", valeur, w);
}

std::string FormatMo(uint64_t octets, bool parExces) {
    // When rounding up, one is added if any of the low 20 bits is set: 1048577 bytes give 1 + 1 =
    // 2 Mo, while 1048576 give exactly 1 Mo.
    const uint64_t mo = (octets >> 20) + (parExces && (octets & ((uint64_t{1} << 20) - 1)) != 0 ? 1 : 0);
    return FormatEntier(static_cast<int64_t>(mo)) + " Mo";
}

namespace {

__extension__ using TEntier128 = unsigned __int128;

// Decimal digits of a non-negative 128-bit integer.
std::string Decimal128(TEntier128 n) {
    std::string r;
    do {
        // Digits come out least significant first; the reversal on return puts them in reading
        // order.
        r += static_cast<char>('0' + static_cast<int>(n % 10));
        n /= 10;
    } while (n != 0);
    return {r.rbegin(), r.rend()};
}

// Decimal digits of m * 2^q (q >= 0), through 32-bit limbs.
std::string DecimalDecale(uint64_t m, int q) {
    // The q/32 low limbs stay zero, and the top three hold m shifted by q%32, which needs at most
    // 64 + 31 bits.
    std::vector<uint32_t> limbs(static_cast<size_t>(q / 32) + 3, 0);
    const TEntier128 decale = static_cast<TEntier128>(m) << (q % 32);
    for (size_t i = 0; i < 3; ++i)
        limbs[static_cast<size_t>(q / 32) + i] = static_cast<uint32_t>(decale >> (32 * i));
    while (limbs.size() > 1 && limbs.back() == 0)
        limbs.pop_back();
    std::string r;
    // Each pass divides the whole number by 10^9 from the most significant limb down, and the
    // remainder gives nine digits, least significant first.
    while (!(limbs.size() == 1 && limbs[0] == 0)) {
        uint64_t reste = 0;
        for (size_t i = limbs.size(); i-- > 0;) {
            const uint64_t courant = (reste << 32) | limbs[i];
            limbs[i] = static_cast<uint32_t>(courant / 1000000000u);
            reste = courant % 1000000000u;
        }
        while (limbs.size() > 1 && limbs.back() == 0)
            limbs.pop_back();
        for (int k = 0; k < 9; ++k) {
            r += static_cast<char>('0' + static_cast<int>(reste % 10));
            reste /= 10;
        }
    }
    // The last pass pads with zeros that become leading zeros once reversed; they are dropped,
    // keeping one digit. For m=5, q=1: remainder 10 gives "010000000", trimmed to "01", reversed
    // to "10".
    while (r.size() > 1 && r.back() == '0')
        r.pop_back();
    return {r.rbegin(), r.rend()};
}

// Exact "%.*f" of a finite long double, rounded half to even like the C library: fmt 9 loses a digit
// when rounding carries into a new leading digit of an extended real (0.996 with 2 decimals gave
// "1.0").
std::string FixeExact(long double valeur, int decimales) {
    static_assert(std::numeric_limits<long double>::digits <= 64);
    std::string r = std::signbit(valeur) ? "-" : "";
    valeur = std::fabs(valeur);
    int e = 0;
    // frexp gives f in [0.5, 1) with valeur = f * 2^e; scaling f by 2^64 yields an exact integer
    // because the significand has at most 64 bits. Zero gives m=0, q=-64 and ends as "0" followed
    // by the decimals.
    const long double f = std::frexp(valeur, &e);
    // valeur = m * 2^q exactly.
    const auto m = static_cast<uint64_t>(std::ldexp(f, 64));
    const int q = e - 64;
    // A non-negative exponent means the value has no fractional part, so the decimals are all
    // zeros.
    if (q >= 0) {
        r += DecimalDecale(m, q);
        if (decimales > 0) {
            r += '.';
            r.append(static_cast<size_t>(decimales), '0');
        }
        return r;
    }

    // m * 10^d < 2^124: the scaled value fits in 128 bits before the shift.
    TEntier128 n = m;
    for (int i = 0; i < decimales; ++i)
        n *= 10;
    const int s = -q;
    TEntier128 quotient = 0;
    // With s of 128 or more, n < 2^124 makes n / 2^s below 1/16, which rounds to 0; the shift
    // itself would be undefined.
    if (s < 128) {
        quotient = n >> s;
        const TEntier128 reste = n - (quotient << s);
        // Rounds half to even: 0.125 with 2 decimals gives n / 2^s = 12.5, the remainder equals
        // the half, 12 is even and stays, so "0.12".
        const TEntier128 moitie = static_cast<TEntier128>(1) << (s - 1);
        if (reste > moitie || (reste == moitie && (quotient & 1) != 0))
            ++quotient;
    }
    const std::string chiffres = Decimal128(quotient);
    const size_t d = static_cast<size_t>(decimales);
    // At least one digit before the point: the missing leading zeros first.
    const size_t zeros = chiffres.size() < d + 1 ? d + 1 - chiffres.size() : 0;
    const size_t entiers = chiffres.size() + zeros - d;
    for (size_t i = 0; i < chiffres.size() + zeros; ++i) {
        // With no decimals, entiers equals the digit count and the point is never written.
        if (i == entiers)
            r += '.';
        r += i < zeros ? '0' : chiffres[i - zeros];
    }
    return r;
}

} // namespace

std::string FormatFixe(long double valeur, int largeur, int decimales) {
    if (decimales < 0)
        decimales = 0;
    if (decimales > 18)
        decimales = 18;
    const int w = largeur < 0 ? 0 : largeur;
    // Infinities and NaN are left to fmt, since FixeExact needs a finite value.
    if (!std::isfinite(valeur))
        return fmt::format("{:>{}.{}f}", valeur, w, decimales);
    return fmt::format("{:>{}}", FixeExact(valeur, decimales), w);
}

std::string FormatFixe(double valeur, int largeur, int decimales) {
    if (decimales < 0)
        decimales = 0;
    if (decimales > 18)
        decimales = 18;
    const int w = largeur < 0 ? 0 : largeur;
    return fmt::format("{:>{}.{}f}", valeur, w, decimales);
}

std::string FormatFixe(float valeur, int largeur, int decimales) {
    return FormatFixe(static_cast<double>(valeur), largeur, decimales);
}

namespace {

// One placeholder of a printf-like text as Formate reads it: "%", the flag "-", a width (digits or "*"),
// a precision ("." then digits or "*") and one of the conversions "d", "u", "f", "s"; or "%%". Other
// flags (" ", "+", "#", "0"), length modifiers and conversions are not handled. The one reading shared
// by Formate and ArgumentsDuFormat.
struct TEmplacement {
    bool Gauche = false;
    int Largeur = 0;
    bool LargeurArgument = false; // "*": the width is taken from the arguments
    int Precision = -1;           // -1: none
    bool PrecisionArgument = false;
    char Conversion = '\0'; // 'd', 'u', 'f', 's' or '%'
    size_t Fin = 0;         // just past the placeholder, when it can be read
    std::string Erreur;     // why Formate cannot handle it; empty when it can
};

// Reads the placeholder whose "%" is at modele[debut].
TEmplacement LitEmplacement(std::string_view modele, size_t debut) {
    TEmplacement e;
    size_t j = debut + 1;
    // Stores the reason and returns the placeholder as read so far; callers must check Erreur
    // before trusting Fin.
    auto fin = [&](std::string erreur) {
        e.Erreur = std::move(erreur);
        return e;
    };
    // Digits of a width or precision; too many of them is no format of ours.
    auto nombre = [&](int maxi, int& valeur) {
        // Stops as soon as the value passes maxi, so the int never overflows: "%10000d" fails on
        // its fifth digit.
        valeur = 0;
        while (j < modele.size() && modele[j] >= '0' && modele[j] <= '9') {
            valeur = valeur * 10 + (modele[j++] - '0');
            if (valeur > maxi)
                return false;
        }
        return true;
    };
    if (j < modele.size() && modele[j] == '%') {
        e.Conversion = '%';
        e.Fin = j + 1;
        return e;
    }
    // Several "-" flags read as one.
    while (j < modele.size() && modele[j] == '-') {
        e.Gauche = true;
        ++j;
    }
    if (j < modele.size() && modele[j] == '*') {
        e.LargeurArgument = true;
        ++j;
    } else if (j < modele.size() && modele[j] == '0') {
        return fin("format %0 inconnu"); // zero padding
    } else if (!nombre(9999, e.Largeur)) {
        return fin("largeur excessive");
    }
    if (j < modele.size() && modele[j] == '.') {
        ++j;
        if (j < modele.size() && modele[j] == '*') {
            e.PrecisionArgument = true;
            ++j;
        } else if (!nombre(99, e.Precision)) {
            return fin("précision excessive");
        }
    }
    // Catches a "%" or "%5" at the very end of the text.
    if (j >= modele.size())
        return fin("format incomplet");
    const char c = modele[j];
    if (c != 'd' && c != 'u' && c != 'f' && c != 's')
        return fin("format %" + std::string(1, c) + " inconnu");
    e.Conversion = c;
    e.Fin = j + 1;
    return e;
}

} // namespace

std::optional<std::string> ArgumentsDuFormat(std::string_view modele) {
    std::string r;
    // The search resumes at Fin, so the second "%" of "%%" is never read as the start of a
    // placeholder.
    for (size_t i = modele.find('%'); i != std::string_view::npos; i = modele.find('%', i)) {
        const TEmplacement e = LitEmplacement(modele, i);
        // A single unreadable placeholder makes the whole text unformattable.
        if (!e.Erreur.empty())
            return std::nullopt;
        if (e.Conversion != '%') {
            r.append(e.LargeurArgument ? "*" : "");
            r.append(e.PrecisionArgument ? "*" : "");
            r += e.Conversion;
        }
        i = e.Fin;
    }
    return r;
}

namespace {

std::string FormateModele(const std::string& modele, std::initializer_list<TArgument> arguments) {
    auto erreur = [&](const std::string& cause) { return EErreur("Texte \"" + modele + "\" : " + cause); };
    // Arguments are consumed strictly left to right: a "*" width, then a "*" precision, then the
    // value.
    const TArgument* suivant = arguments.begin();
    auto prend = [&]() -> const TArgument& {
        if (suivant == arguments.end())
            throw erreur("argument manquant");
        return *suivant++;
    };
    auto prendEntier = [&]() -> long long {
        const TArgument& a = prend();
        if (a.Type != TArgument::Entier)
            throw erreur("argument entier attendu");
        return a.E;
    };

    std::string r;
    for (size_t i = 0; i < modele.size();) {
        if (modele[i] != '%') {
            r += modele[i++];
            continue;
        }
        const TEmplacement e = LitEmplacement(modele, i);
        if (!e.Erreur.empty())
            throw erreur(e.Erreur);
        i = e.Fin;
        if (e.Conversion == '%') {
            r += '%';
            continue;
        }
        bool gauche = e.Gauche;
        long long largeur = e.LargeurArgument ? prendEntier() : e.Largeur;
        // As in printf, a negative width taken from the arguments means left alignment with its
        // magnitude.
        if (largeur < 0) {
            gauche = true;
            largeur = -largeur;
        }
        // A negative precision taken from the arguments reads as none: 6 decimals for "f", no cut
        // for "s".
        const long long precision = e.PrecisionArgument ? prendEntier() : e.Precision;
        const TArgument& a = prend();
        std::string champ;
        switch (e.Conversion) {
        case 'd':
        // "u" formats the stored integer exactly as "d" does.
        case 'u':
            if (a.Type != TArgument::Entier)
                throw erreur("argument entier attendu");
            champ = fmt::format("{}", a.E);
            break;
        case 'f':
            if (a.Type == TArgument::Texte)
                throw erreur("argument réel attendu");
            // An integer argument is accepted for "f" and converted; the precision is held to 18,
            // and defaults to 6.
            champ = FormatFixe(a.Type == TArgument::Reel ? a.R : static_cast<long double>(a.E), 0,
                               precision < 0 ? 6 : static_cast<int>(std::min(precision, 18LL)));
            break;
        default: // 's'
            if (a.Type != TArgument::Texte)
                throw erreur("argument texte attendu");
            // The precision cuts the text in bytes, not characters.
            champ = precision >= 0 && static_cast<unsigned long long>(precision) < a.T.size()
                        ? a.T.substr(0, static_cast<size_t>(precision))
                        : a.T;
            break;
        }
        // A field is padded with blanks only and never cut when longer than the width.
        if (static_cast<long long>(champ.size()) < largeur) {
            const std::string blancs(static_cast<size_t>(largeur) - champ.size(), ' ');
            champ = gauche ? champ + blancs : blancs + champ;
        }
        r += champ;
    }
    return r;
}

} // namespace

std::string Formate(const std::string& modele, std::initializer_list<TArgument> arguments) {
    try {
        return FormateModele(modele, arguments);
    } catch (const EErreur&) {
        // Rethrows when there is no original or the text already is the original; the retry on the
        // original may itself throw.
        const std::string* original = TexteOriginal(modele);
        if (original == nullptr || *original == modele)
            throw;
        return FormateModele(*original, arguments);
    }
}

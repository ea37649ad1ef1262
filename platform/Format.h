#pragma once
// Locale-independent number formatting for every text and file the program writes. Never printf or
// iostreams: a French locale would turn the decimal point into a comma.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Reel.h"

// Whole number in decimal, right-aligned with leading blanks in `largeur` characters ("%*d"); longer
// when it needs more room, never cut. A negative width acts as its magnitude.
std::string FormatEntier(int64_t valeur, int largeur = 0);

// A size in mebibytes followed by " Mo", rounded up (`parExces`) or down: what a memory refusal says a
// photograph needs, and what is available.
std::string FormatMo(uint64_t octets, bool parExces = true);

// Fixed-point real with `decimales` digits after ".", right-aligned in `largeur` characters ("%*.*f");
// never cut. At most 18 decimals.
std::string FormatFixe(long double valeur, int largeur, int decimales);
std::string FormatFixe(double valeur, int largeur, int decimales);
std::string FormatFixe(float valeur, int largeur, int decimales);

// One argument of Formate.
class TArgument {
public:
    TArgument(int v) : Type(Entier), E(v) {}
    TArgument(long v) : Type(Entier), E(v) {}
    TArgument(long long v) : Type(Entier), E(v) {}
    TArgument(unsigned v) : Type(Entier), E(v) {}
    TArgument(float v) : Type(Reel), R(v) {}
    TArgument(double v) : Type(Reel), R(v) {}
    TArgument(long double v) : Type(Reel), R(v) {}
    TArgument(const std::string& v) : Type(Texte), T(v) {}
    TArgument(const char* v) : Type(Texte), T(v) {}
    enum { Entier, Reel, Texte } Type;
    long long E = 0;
    long double R = 0;
    std::string T;
};

// The arguments that Formate takes from a text, in order: a "*" for each width or precision taken from
// the arguments, then the conversion of each placeholder ("%*d (%s)" -> "*ds"). Nullopt when Formate
// cannot format the text at all. Read as Formate reads the text, so that what the translator's check
// lets through can be formatted.
std::optional<std::string> ArgumentsDuFormat(std::string_view modele);

// printf-like formatting of the resource strings, which keep their printf look so that translators see
// the familiar placeholders: "%s", "%d", "%8d", "%12.2f", "%*d", "%%". Independent of the locale.
// A placeholder that cannot be read, without an argument, or of the wrong kind, is an EErreur; when
// `modele` is a translated resource string, its French original is formatted instead, so that a broken
// translation never stops the program.
std::string Formate(const std::string& modele, std::initializer_list<TArgument> arguments);

#pragma once
// Reading of the project's text files (project, points, camera and assembly-table files): bytes taken as
// they are; a line ends at LF, CR or CRLF, the last needing none; reading past the end gives an empty
// line or the number 0. The file is read through a fixed buffer: memory never exceeds the longest line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Fichiers.h"

class TLecteurTexte {
public:
    // Opens the file; EFichier naming it when it cannot be opened or is not a regular file (a folder, a
    // device or a pipe).
    explicit TLecteurTexte(const std::string& nom);
    ~TLecteurTexte();
    TLecteurTexte(const TLecteurTexte&) = delete;
    TLecteurTexte& operator=(const TLecteurTexte&) = delete;

    // True when nothing is left to read. A read error raises EFichier naming the file.
    bool Fin();
    // The next line without its end ("" past the end).
    std::string LitLigne();
    // Number read: skips bytes of code 32 or below, line ends included, and takes the run of bytes up
    // to the next such byte. A run that is not an integer raises EConversion naming the file and the
    // line. Past the end: 0.
    int32_t LitEntier();
    // Skips the rest of the current line, its line end included; nothing past the end.
    void SauteFinLigne();
    // Number of the line being read (1 for the first).
    int64_t NumeroLigne() const;
    const std::string& Nom() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// Splits a line into fields: the comma and any run of bytes of code 32 or below separate; blanks around
// a comma belong to it; a field that begins with a double quote runs to the next double quote not
// followed by another (to the end of the line when there is none), two double quotes inside standing for
// one; commas with only blanks between them enclose an empty field, a comma at the start gives an empty
// first field and one at the end an empty last field; a blank line gives no field. Bytes that follow a
// closing quote without a separator begin the next field.
std::vector<std::string> DecoupeChamps(const std::string& ligne);

// A field and whether it was written in double quotes.
struct TChamp {
    std::string Texte;
    bool Guillemets = false;
};

// The same split, where each byte of `isoles` met outside a quoted field also stands as a field of its
// own, as if blanks surrounded it. A double quote opens a quoted field only where a field begins, for
// the isolated bytes as for the fields.
std::vector<TChamp> DecoupeChamps(const std::string& ligne, std::string_view isoles);

// The text as a field that DecoupeChamps(..., isoles) gives back whole: as it is when the split gives it
// back as one unquoted field and it holds no byte of `isoles` (so it is not empty, holds no separator and
// does not begin with a double quote); otherwise in double quotes, those inside doubled. No field holds a
// line end: a text holding one cannot be expressed, and the caller must refuse it.
std::string ChampEcrit(const std::string& texte, std::string_view isoles = {});

// The text in double quotes, those inside doubled: a quoted field that DecoupeChamps gives back whole.
std::string EntreGuillemets(const std::string& texte);

// The integer syntax of the project's files: optional sign, then decimal digits, or a hexadecimal
// number after "$", "x" or "0x" (x in either case), a binary one after "%", an octal one after "&".
// Decimal: the value must lie in the 32-bit signed range. Hexadecimal, binary and octal without a sign:
// any 32-bit pattern, read in two's complement ($FFFFFFFF is -1, $80000000 is -2147483648); with a
// sign, the digits are a magnitude held to the decimal range (-$80000000 is the lowest, -$FFFFFFFF is
// refused). False when the text is not entirely such an integer or leaves these ranges.
bool LitEntierTexte(const std::string& texte, int32_t& valeur);

// A decimal integer of any length: an optional sign, then decimal digits only. False when the text is not
// entirely that; a value beyond the 64-bit range is held to -(2^63-1) or 2^63-1.
bool LitDecimal(const std::string& texte, int64_t& valeur);

// The integer value of a field: 0 when it is not entirely an integer.
int32_t ValeurEntiere(const std::string& champ);

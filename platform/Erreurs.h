#pragma once
// The error hierarchy. Every message is French and names the file or the value at fault, so that the
// default error box tells the user what to fix.
#include <cstring>
#include <stdexcept>
#include <string>

// Base of every error the program raises itself.
class EErreur : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, created, read or written. The message names the file.
class EFichier : public EErreur {
public:
    EFichier(const std::string& message, std::string fichier)
        : EErreur(message), Fichier(std::move(fichier)) {}
    std::string Fichier;
};

// A text that should be a number and is not ("x" n'est pas un entier valide).
class EConversion : public EErreur {
public:
    using EErreur::EErreur;
};

// A program that cannot be started, or that ended badly. Code: -1 when it could not be created, its exit
// status, or the negated signal number.
class ESysteme : public EErreur {
public:
    ESysteme(const std::string& message, int code) : EErreur(message), Code(code) {}
    int Code;
};

// Malformed input content (a keypoint, PGM, project or assembly-table file that does not hold what it must).
class EFormat : public EErreur {
public:
    using EErreur::EErreur;
};

// "<action> <nom> : <the system's text for err>", the message of a file operation the system refused.
inline std::string MessageSysteme(const char* action, const std::string& nom, int err) {
    return std::string(action) + " " + nom + " : " + std::strerror(err);
}

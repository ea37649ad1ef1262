#pragma once
// Output text files. A write that fails raises EFichier naming the file at once, so a full disk is never
// passed off as success.
#include <cstdio>
#include <string>

class TFichierSortie {
public:
    TFichierSortie() = default;
    ~TFichierSortie();
    TFichierSortie(const TFichierSortie&) = delete;
    TFichierSortie& operator=(const TFichierSortie&) = delete;

    // Creates (or empties) the file, a regular file only, through links as a replacement follows them.
    // Closes the one held before, complete.
    void Cree(const std::string& nom);
    bool Ouvert() const { return F != nullptr; }
    const std::string& Nom() const { return NomF; }

    void Ecrit(const std::string& texte);
    void EcritLigne(const std::string& texte) { Ecrit(texte + '\n'); }
    // Pushes what is buffered to the system, so that nothing written is lost if the program is killed.
    void Vide();
    // Flushes and closes; a file never opened is no error.
    void Ferme();

private:
    void Echec(const char* action);
    std::FILE* F = nullptr;
    std::string NomF;
};

// A file that appears under its name only once complete: written under a temporary name in the same
// folder and renamed over the old file by Valide(), after the new content is on the disk; the folder is
// flushed after the rename. The new file has the permissions of the file it replaces (the usual default
// when there was none). When the name is a symbolic link, the file it points to is replaced and the link
// stays. Destroyed without Valide(), it leaves the old file untouched and removes the temporary one.
// Where the name's links lead to anything but a regular file or nothing (a device, a pipe), nothing is
// written and EFichier names it. Every replacement of an output goes through here.
enum class TDroitsRemplacement {
    Gardes,
    // The old bits, and the owner's read and write: for the files the program itself reads back.
    ProprietaireLitEtEcrit,
};
class TFichierAtomique {
public:
    explicit TFichierAtomique(std::string nom, TDroitsRemplacement droits = TDroitsRemplacement::Gardes);
    ~TFichierAtomique();
    TFichierAtomique(const TFichierAtomique&) = delete;
    TFichierAtomique& operator=(const TFichierAtomique&) = delete;

    void Ecrit(const std::string& texte);
    void EcritLigne(const std::string& texte) { Ecrit(texte + '\n'); }
    void Ecrit(const void* donnees, size_t taille);
    void Valide();
    const std::string& Nom() const { return NomF; }

private:
    void Echec(const char* action);
    std::FILE* F = nullptr;
    std::string NomF;
    std::string Cible; // NomF, or the file its links lead to
    std::string NomTemp;
};

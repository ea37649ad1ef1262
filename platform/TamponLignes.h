#pragma once
// Lines gathered in memory and handed to an output file in large pieces: outputs of millions of lines
// cost one write per 64 KiB, not one per line.
#include <cstddef>
#include <string>

template <class TFichier> class TTampon {
public:
    explicit TTampon(TFichier& f) : F(f) {}
    std::string& Texte() { return T; }
    void FinLigne() {
        T += '\n';
        if (T.size() >= TailleMorceau)
            Vide();
    }
    void Ligne(const std::string& texte) {
        T += texte;
        FinLigne();
    }
    void Vide() {
        if (T.empty())
            return;
        F.Ecrit(T);
        T.clear();
    }

private:
    static constexpr size_t TailleMorceau = size_t{1} << 16;
    TFichier& F;
    std::string T;
};

#include "Format.h"

#include <fmt/format.h>

#include <vector>

#include "Erreurs.h"

std::string FormatEntier(int64_t valeur, int largeur) {
    const int w = largeur < 0 ? -largeur : largeur;
    return fmt::format("{:>{}}", valeur, w);
}

std::string FormatFixe(long double valeur, int largeur, int decimales) {
    if (decimales < 0)
        decimales = 0;
    if (decimales > 18)
        decimales = 18;
    const int w = largeur < 0 ? 0 : largeur;
    return fmt::format("{:>{}.{}f}", valeur, w, decimales);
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

std::string Formate(const std::string& modele, std::initializer_list<TArgument> arguments) {
    std::vector<const TArgument*> args;
    for (const auto& a : arguments)
        args.push_back(&a);
    size_t suivant = 0;
    auto prend = [&]() -> const TArgument& {
        if (suivant >= args.size())
            throw EErreur("Texte \"" + modele + "\" : argument manquant");
        return *args[suivant++];
    };
    auto prendEntier = [&]() -> long long {
        const TArgument& a = prend();
        if (a.Type != TArgument::Entier)
            throw EErreur("Texte \"" + modele + "\" : argument entier attendu");
        return a.E;
    };

    std::string r;
    for (size_t i = 0; i < modele.size(); ++i) {
        const char c = modele[i];
        if (c != '%') {
            r += c;
            continue;
        }
        if (i + 1 < modele.size() && modele[i + 1] == '%') {
            r += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool gauche = false;
        while (j < modele.size() && modele[j] == '-') {
            gauche = true;
            ++j;
        }
        int largeur = 0;
        if (j < modele.size() && modele[j] == '*') {
            largeur = static_cast<int>(prendEntier());
            ++j;
        } else {
            while (j < modele.size() && modele[j] >= '0' && modele[j] <= '9' && largeur < 10000)
                largeur = largeur * 10 + (modele[j++] - '0');
        }
        if (largeur < 0) {
            gauche = true;
            largeur = -largeur;
        }
        int precision = -1;
        if (j < modele.size() && modele[j] == '.') {
            ++j;
            precision = 0;
            if (j < modele.size() && modele[j] == '*') {
                precision = static_cast<int>(prendEntier());
                ++j;
            } else {
                while (j < modele.size() && modele[j] >= '0' && modele[j] <= '9' && precision < 100)
                    precision = precision * 10 + (modele[j++] - '0');
            }
        }
        if (j >= modele.size())
            throw EErreur("Texte \"" + modele + "\" : format incomplet");
        const char conv = modele[j];
        std::string champ;
        const TArgument& a = prend();
        switch (conv) {
        case 'd':
        case 'u':
            if (a.Type != TArgument::Entier)
                throw EErreur("Texte \"" + modele + "\" : argument entier attendu");
            champ = fmt::format("{}", a.E);
            break;
        case 'f':
            if (a.Type == TArgument::Texte)
                throw EErreur("Texte \"" + modele + "\" : argument réel attendu");
            champ = FormatFixe(a.Type == TArgument::Reel ? a.R : static_cast<long double>(a.E), 0,
                               precision < 0 ? 6 : precision);
            break;
        case 's':
            if (a.Type != TArgument::Texte)
                throw EErreur("Texte \"" + modele + "\" : argument texte attendu");
            champ = precision >= 0 && static_cast<size_t>(precision) < a.T.size() ? a.T.substr(0, precision)
                                                                                  : a.T;
            break;
        default:
            throw EErreur("Texte \"" + modele + "\" : format %" + std::string(1, conv) + " inconnu");
        }
        if (static_cast<int>(champ.size()) < largeur) {
            const std::string blancs(static_cast<size_t>(largeur) - champ.size(), ' ');
            champ = gauche ? champ + blancs : blancs + champ;
        }
        r += champ;
        i = j;
    }
    return r;
}

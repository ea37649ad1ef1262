#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Erreurs.h"
#include "Format.h"

// An extended real whose rounding carries into a new leading digit keeps all its decimals (fmt 9 alone
// drops one: 0.996 with 2 decimals gave "1.0").
TEST(FormatFixe, RetenueDansUnNouveauChiffre) {
    struct Cas {
        long double valeur;
        int largeur, decimales;
        const char* attendu;
    };
    const Cas cas[] = {
        {0.996L, 0, 2, "1.00"}, {9.996L, 0, 2, "10.00"}, {-0.96L, 0, 1, "-1.0"}, {0.96L, 6, 1, "   1.0"},
        {99.5L, 0, 0, "100"},   {0.0996L, 0, 2, "0.10"}, {0.001L, 0, 2, "0.00"}, {123.456L, 8, 2, "  123.46"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(FormatFixe(c.valeur, c.largeur, c.decimales), c.attendu) << c.attendu;
    EXPECT_EQ(Formate("%12.2f", {0.996L}), "        1.00");
}

TEST(Formate, Emplacements) {
    EXPECT_EQ(Formate("Anomalie ligne %d Champ %d", {12, 3}), "Anomalie ligne 12 Champ 3");
    EXPECT_EQ(Formate("[%8d|%-4d|%*d|%-*d]", {12, 3, 5, 12, 4, 3}), "[      12|3   |   12|3   ]");
    EXPECT_EQ(Formate("[%*d]", {-4, 7}), "[7   ]"); // a negative width aligns left
    EXPECT_EQ(Formate("%s|%.3s|%6s|%-6s|", {"abc", "abcdef", "ab", std::string("ab")}),
              "abc|abc|    ab|ab    |");
    EXPECT_EQ(Formate("%.1f %f %5.2f", {2.25, 1, 0.5f}), "2.2 1.000000  0.50");
    EXPECT_EQ(Formate("100%% %u", {7u}), "100% 7");
}

// A broken translation is an error naming the text, never a read past the arguments.
TEST(Formate, TexteCasse) {
    const auto message = [](const auto& appel) {
        try {
            appel();
        } catch (const EErreur& e) {
            return std::string(e.what());
        }
        return std::string("pas d'erreur");
    };
    EXPECT_EQ(message([] { Formate("%d %d", {1}); }), "Texte \"%d %d\" : argument manquant");
    EXPECT_EQ(message([] { Formate("%d", {"x"}); }), "Texte \"%d\" : argument entier attendu");
    EXPECT_EQ(message([] { Formate("%*d", {"x", 1}); }), "Texte \"%*d\" : argument entier attendu");
    EXPECT_EQ(message([] { Formate("%f", {"x"}); }), "Texte \"%f\" : argument réel attendu");
    EXPECT_EQ(message([] { Formate("%s", {1}); }), "Texte \"%s\" : argument texte attendu");
    EXPECT_EQ(message([] { Formate("fin %5", {1}); }), "Texte \"fin %5\" : format incomplet");
    EXPECT_EQ(message([] { Formate("%x", {1}); }), "Texte \"%x\" : format %x inconnu");
    // printf flags the formatter does not handle.
    EXPECT_EQ(message([] { Formate("% d", {1}); }), "Texte \"% d\" : format %  inconnu");
    EXPECT_EQ(message([] { Formate("%+d", {1}); }), "Texte \"%+d\" : format %+ inconnu");
    EXPECT_EQ(message([] { Formate("%05d", {1}); }), "Texte \"%05d\" : format %0 inconnu");
    EXPECT_EQ(message([] { Formate("%12345d", {1}); }), "Texte \"%12345d\" : largeur excessive");
}

// The translator's check and the formatter read placeholders alike: every short text made of "%" and
// printf's characters either has its arguments described, and is then formatted from them without
// error, or has none, and then cannot be formatted at all.
TEST(Formate, ArgumentsDuFormatEtFormatageConcordent) {
    EXPECT_EQ(ArgumentsDuFormat("Anomalie ligne %d Champ %d"), "dd");
    EXPECT_EQ(ArgumentsDuFormat("%-*.*f|%.3s|%u|100%%"), "**fsu");
    EXPECT_EQ(ArgumentsDuFormat("Tolérance (%)"), std::nullopt);
    const std::string signes = "-+ #0*.5dufsxl%";
    std::vector<std::string> textes;
    for (const char a : signes)
        for (const char b : signes)
            for (const char c : signes)
                for (const char* suite : {"", "d", "s", "%"})
                    textes.push_back("<%" + std::string{a, b, c} + suite + ">");
    for (const std::string& t : textes) {
        const auto arguments = ArgumentsDuFormat(t);
        std::vector<TArgument> valeurs;
        for (const char k : arguments.value_or("ssssss"))
            valeurs.push_back(k == 's' ? TArgument("ab") : k == 'f' ? TArgument(1.5) : TArgument(3));
        auto formate = [&] {
            switch (valeurs.size()) {
            case 0:
                return Formate(t, {});
            case 1:
                return Formate(t, {valeurs[0]});
            case 2:
                return Formate(t, {valeurs[0], valeurs[1]});
            default:
                return Formate(t, {valeurs[0], valeurs[1], valeurs[2]});
            }
        };
        if (arguments) {
            EXPECT_NO_THROW(formate()) << t;
        } else {
            EXPECT_THROW(formate(), EErreur) << t;
        }
    }
}

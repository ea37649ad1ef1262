#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "LecteurTexte.h"
#include "NomsDifficiles.h"
#include "Systeme.h"
#if !LIGAPT_WINDOWS
#include "TubeSansEcrivain.h"
#endif

using Champs = std::vector<std::string>;

TEST(LecteurTexte, DecoupeChamps) {
    const struct {
        std::string ligne;
        Champs champs;
    } cas[] = {
        // Block first lines of a project.
        {"IMG_0001.JPG 12", {"IMG_0001.JPG", "12"}},
        {"IMG_0001.JPG,12", {"IMG_0001.JPG", "12"}},
        {"IMG_0001.JPG ,  12", {"IMG_0001.JPG", "12"}},
        {"IMG_0001.JPG", {"IMG_0001.JPG"}},
        {"IMG_0001.JPG 12a", {"IMG_0001.JPG", "12a"}},
        {"photos/IMG.01.jpg 3", {"photos/IMG.01.jpg", "3"}},
        {"IMG_0001", {"IMG_0001"}},
        // Blanks: any byte of code 32 or below, in runs, around the line.
        {"  a\t\x01 b  \x1f", {"a", "b"}},
        {"", {}},
        {" \t \x7", {}},
        // Commas: empty fields between, at the start, at the end.
        {"a,,b", {"a", "", "b"}},
        {"a , \t, b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"  , a", {"", "a"}},
        {"a,", {"a", ""}},
        {"a , ", {"a", ""}},
        {",", {"", ""}},
        // Quotes.
        {"\"IMG 0001.JPG\" 12", {"IMG 0001.JPG", "12"}},
        {"\"a, b\",c", {"a, b", "c"}},
        {"\"dit \"\"non\"\"\" x", {"dit \"non\"", "x"}},
        {"\"\" x", {"", "x"}},
        {"\"ouvert sans fin, 12", {"ouvert sans fin, 12"}},
        {"\"fin\"\"", {"fin\""}},
        {"\"a\"b", {"a", "b"}},
        {"ab\"c d", {"ab\"c", "d"}},
        {"a,\"\",b", {"a", "", "b"}},
        // Bytes above 127 are taken as they are.
        {"caméra\xff.txt", {"caméra\xff.txt"}},
    };
    for (const auto& c : cas)
        EXPECT_EQ(DecoupeChamps(c.ligne), c.champs) << "ligne [" << c.ligne << "]";
}

// Bytes given to isolate stand as fields of their own outside quoted fields; a double quote opens a quoted
// field only where a field begins, after an isolated byte too.
TEST(LecteurTexte, DecoupeChampsIsoles) {
    using Attendus = std::vector<std::pair<std::string, bool>>;
    const struct {
        std::string ligne;
        Attendus champs;
    } cas[] = {
        {"a b:d", {{"a", false}, {"b", false}, {":", false}, {"d", false}}},
        {"a:\"b:c\">2", {{"a", false}, {":", false}, {"b:c", true}, {">", false}, {"2", false}}},
        {"a\"b:c\" d", {{"a\"b", false}, {":", false}, {"c\"", false}, {"d", false}}},
        {"\"x\"y", {{"x", true}, {"y", false}}},
        {":,>", {{":", false}, {">", false}}},
        {"a :, b", {{"a", false}, {":", false}, {"b", false}}},
        {"a:,", {{"a", false}, {":", false}, {"", false}}},
        {"\"a\"\"\" \"\"", {{"a\"", true}, {"", true}}},
        {"*", {{"*", false}}},
        {" \t", {}},
    };
    for (const auto& c : cas) {
        Attendus champs;
        for (const TChamp& champ : DecoupeChamps(c.ligne, ":>"))
            champs.emplace_back(champ.Texte, champ.Guillemets);
        EXPECT_EQ(champs, c.champs) << "ligne [" << c.ligne << "]";
    }
}

// Whatever the text (no line end), the field written for it is read back as that text, alone or among
// others, with or without isolated bytes; ordinary names stay as they are.
TEST(LecteurTexte, ChampEcritSeRelit) {
    TNomsDifficiles noms(1789);
    for (const std::string_view isoles : {std::string_view{}, std::string_view{":>"}}) {
        for (int cas = 0; cas < 2000; ++cas) {
            const std::string a = noms.Nom(), b = noms.Nom();
            const std::string ligne = ChampEcrit(a, isoles) + " " + ChampEcrit(b, isoles);
            std::vector<std::string> relus;
            for (const TChamp& champ : DecoupeChamps(ligne, isoles))
                relus.push_back(champ.Texte);
            EXPECT_EQ(relus, (Champs{a, b})) << "ligne [" << ligne << "] isolés [" << isoles << "]";
        }
        for (const std::string nom : {"IMG_0001", "a\"b", "été", "x*"})
            EXPECT_EQ(ChampEcrit(nom, isoles), nom);
    }
    EXPECT_EQ(ChampEcrit("a:b"), "a:b");
    EXPECT_EQ(ChampEcrit("a:b", ":>"), "\"a:b\"");
    EXPECT_EQ(ChampEcrit(">", ":>"), "\">\"");
    EXPECT_EQ(ChampEcrit("\"x\""), "\"\"\"x\"\"\"");
}

TEST(LecteurTexte, LignesEtFinsDeLigne) {
    TDossierTemporaire d;
    const struct {
        std::string contenu;
        Champs lignes;
    } cas[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\rb\n\nc", {"a", "", "b", "", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"", {}},
        {std::string("n\0ul\n\0", 6), {std::string("n\0ul", 4), std::string(1, '\0')}},
    };
    for (const auto& c : cas) {
        TLecteurTexte f(d.Ecrit("f.txt", c.contenu));
        Champs lu;
        while (!f.Fin())
            lu.push_back(f.LitLigne());
        EXPECT_EQ(lu, c.lignes) << c.contenu;
        EXPECT_EQ(f.LitLigne(), "");
        EXPECT_EQ(f.LitEntier(), 0);
        f.SauteFinLigne();
        EXPECT_TRUE(f.Fin());
    }

    // A line longer than the buffer, and a CR LF cut by the buffer's end, read as one line end.
    const std::string longue(200000, 'x');
    std::string contenu = std::string(65535, 'y') + "\r\n" + longue + "\r\nfin";
    TLecteurTexte f(d.Ecrit("long.txt", contenu));
    EXPECT_EQ(f.LitLigne(), std::string(65535, 'y'));
    EXPECT_EQ(f.LitLigne(), longue);
    EXPECT_EQ(f.LitLigne(), "fin");
    EXPECT_EQ(f.NumeroLigne(), 3);
    EXPECT_TRUE(f.Fin());
}

TEST(LecteurTexte, LectureDeNombres) {
    TDossierTemporaire d;
    {
        // Numbers across blank lines and line ends of every kind; the rest of a line skipped.
        TLecteurTexte f(d.Ecrit("n.txt", "  12 reste, ignoré\n\n\r\n\t-3\r\n$1F\r4000\n3000 x\n7"));
        EXPECT_EQ(f.LitEntier(), 12);
        f.SauteFinLigne();
        EXPECT_EQ(f.LitEntier(), -3);
        EXPECT_EQ(f.NumeroLigne(), 4);
        EXPECT_EQ(f.LitEntier(), 31);
        EXPECT_EQ(f.LitEntier(), 4000);
        EXPECT_EQ(f.LitEntier(), 3000);
        f.SauteFinLigne();
        EXPECT_EQ(f.LitLigne(), "7");
        EXPECT_TRUE(f.Fin());
        EXPECT_EQ(f.LitEntier(), 0);
    }
    {
        // Blanks only up to the end: 0, not an error.
        TLecteurTexte f(d.Ecrit("b.txt", "5\n  \r\n\t"));
        EXPECT_EQ(f.LitEntier(), 5);
        EXPECT_EQ(f.LitEntier(), 0);
        EXPECT_TRUE(f.Fin());
    }

    // A run that is not an integer: the message names the run, the file and the line of the run.
    const struct {
        std::string contenu;
        int lus; // numbers read correctly before the faulty one
        std::string citation;
        int ligne;
    } erreurs[] = {
        {"1\n2\n3\n4\n12,\n", 4, "\"12,\"", 5},
        {"1\r\n\r\n2.5", 1, "\"2.5\"", 3},
        {"0x", 0, "\"0x\"", 1},
        {"1\r\x7f"
         "A\x7f",
         1, "\"?A?\"", 2},
        {std::string(100000, '7'), 0, std::string(1, '"').append(40, '7').append("...\""), 1},
    };
    for (const auto& e : erreurs) {
        const std::string nom = d.Ecrit("bloc.cvn", e.contenu);
        TLecteurTexte f(nom);
        for (int i = 0; i < e.lus; ++i)
            f.LitEntier();
        try {
            f.LitEntier();
            ADD_FAILURE() << "pas d'erreur pour " << e.citation;
        } catch (const EConversion& x) {
            EXPECT_EQ(std::string(x.what()), e.citation + " n'est pas un entier valide (fichier " + nom +
                                                 ", ligne " + std::to_string(e.ligne) + ")");
        }
    }
}

TEST(LecteurTexte, SyntaxeEntiere) {
    const struct {
        const char* texte;
        bool entier;
        int32_t valeur;
    } cas[] = {
        {"0", true, 0},
        {"12", true, 12},
        {"+12", true, 12},
        {"-12", true, -12},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$1F", true, 31},
        {"$ff", true, 255},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"-$10", true, -16},
        {"$7FFFFFFF", true, INT32_MAX},
        {"$80000000", true, INT32_MIN},
        {"$FFFFFFFF", true, -1},
        {"$100000000", false, 0},
        {"-$80000000", true, INT32_MIN},
        {"+$80000000", false, 0},
        {"-$FFFFFFFF", false, 0},
        {"%101", true, 5},
        {"%11111111111111111111111111111111", true, -1},
        {"&17", true, 15},
        {"&8", false, 0},
        {"%2", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"x", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {" 12", false, 0},
        {"2.5", false, 0},
        {"--1", false, 0},
        {"$-1", false, 0},
        {"0b101", false, 0},
    };
    for (const auto& c : cas) {
        int32_t v = 12345;
        EXPECT_EQ(LitEntierTexte(c.texte, v), c.entier) << c.texte;
        if (c.entier) {
            EXPECT_EQ(v, c.valeur) << c.texte;
        }
        EXPECT_EQ(ValeurEntiere(c.texte), c.valeur) << c.texte;
    }
}

// Decimal only, of any length: what lies beyond the 64-bit range is held to its bounds.
TEST(LecteurTexte, DecimalSature) {
    const struct {
        const char* texte;
        bool decimal;
        int64_t valeur;
    } cas[] = {
        {"0", true, 0},
        {"+12", true, 12},
        {"-007", true, -7},
        {"4294967296", true, 4294967296},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", true, INT64_MAX},
        {"-99999999999999999999999", true, -INT64_MAX},
        {"", false, 0},
        {"-", false, 0},
        {"$1F", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"99999999999999999999x", false, 0},
    };
    for (const auto& c : cas) {
        int64_t v = 12345;
        EXPECT_EQ(LitDecimal(c.texte, v), c.decimal) << c.texte;
        EXPECT_EQ(v, c.decimal ? c.valeur : 12345) << c.texte;
    }
}

TEST(LecteurTexte, FichiersAbsentsOuDossiers) {
    TDossierTemporaire d;
    const std::string present = d.Ecrit("present.txt", "x");
    EXPECT_TRUE(FichierExiste(present));
    EXPECT_FALSE(FichierExiste(d / "absent.txt"));
    EXPECT_FALSE(FichierExiste(d.Chemin.string()));
    EXPECT_FALSE(FichierExiste(""));
    for (const std::string& nom : {d / "absent.txt", d.Chemin.string()}) {
        try {
            TLecteurTexte f(nom);
            ADD_FAILURE() << nom;
        } catch (const EFichier& e) {
            EXPECT_EQ(e.Fichier, nom);
            EXPECT_NE(std::string(e.what()).find(nom), std::string::npos);
        }
    }
}

// Only regular files are read: a device or a pipe would never end (the zero device holds no line end) or
// would hold the opening until a writer comes (a FIFO). Each is refused at once, named.
TEST(LecteurTexte, SeulsLesFichiersOrdinairesSontLus) {
    TDossierTemporaire d;
#if LIGAPT_WINDOWS
    const std::vector<std::string> noms = {"NUL"};
#else
    const std::string tube = d / "tube";
    ASSERT_TRUE(CreeTube(tube));
    std::vector<std::string> noms = {tube};
    for (const auto& [nom, mineur] : {std::pair{"zero", 5u}, std::pair{"nul", 3u}})
        if (CreePeripherique(d / nom, 1, mineur))
            noms.push_back(d / nom);
#endif
    for (const std::string& nom : noms) {
        SCOPED_TRACE(nom);
        auto ouvre = [&] {
            try {
                TLecteurTexte f(nom);
                ADD_FAILURE() << "lu";
            } catch (const EFichier& e) {
                EXPECT_EQ(e.Fichier, nom);
                EXPECT_EQ(std::string(e.what()),
                          "Le fichier " + nom +
                              " n'est pas un fichier ordinaire (périphérique ou tube) : il "
                              "n'est pas lu");
            }
        };
#if LIGAPT_WINDOWS
        ouvre();
#else
        SansAttendreLeTube(tube, ouvre);
#endif
    }
    // A regular file reached through a symbolic link is read as usual.
#if !LIGAPT_WINDOWS
    d.Ecrit("vrai.txt", "12\n");
    std::filesystem::create_symlink(d / "vrai.txt", d / "lien.txt");
    TLecteurTexte lien(d / "lien.txt");
    EXPECT_EQ(lien.LitEntier(), 12);
#endif
}

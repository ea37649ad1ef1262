#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DossierTemporaire.h"
#include "Erreurs.h"
#include "Format.h"
#include "OctetsCles.h"
#include "Ressources.h"
#include "Systeme.h"
#include "Traducteur.h"

#if !LIGAPT_WINDOWS
#include "TubeSansEcrivain.h"
#endif

namespace fs = std::filesystem;

TEST(Traducteur, LangueDemandee) {
    struct Cas {
        std::vector<const char*> arguments;
        const char* lang;
        std::string attendu;
    };
    const Cas cas[] = {
        {{"ligapt", "--lang=fr_FR"}, "de_DE.UTF-8", "fr_FR"},
        {{"ligapt", "--lang", "fr_FR"}, nullptr, "fr_FR"},
        {{"ligapt", "--LANG", "en"}, nullptr, "en"},
        {{"ligapt", "--LANG=en_GB.UTF-8"}, nullptr, "en_GB"},
        {{"ligapt", "-l", "fr"}, nullptr, "fr"},
        {{"ligapt", "-l=fr"}, nullptr, "fr"},
        {{"ligapt", "projet.cvn", "-l", "it"}, nullptr, "it"},
        {{"ligapt"}, "fr_FR.UTF-8", "fr_FR"},
        {{"ligapt"}, "de_DE@euro", "de_DE"},
        {{"ligapt"}, "sr_RS.UTF-8@latin", "sr_RS"},
        {{"ligapt"}, "C.UTF-8", ""},
        {{"ligapt"}, "POSIX", ""},
        {{"ligapt"}, "", ""},
        {{"ligapt"}, nullptr, ""},
        {{"ligapt", "-l"}, "es_ES", "es_ES"},            // no code after the option
        {{"ligapt", "--lang="}, "es_ES", "es_ES"},       // an empty code
        {{"ligapt", "--langue=fr", "-lfr"}, "es", "es"}, // not the option
        {{"ligapt", "--lang", "../fr"}, "es", "es"},     // no path from the command line
        {{"ligapt"}, "fr/../x", ""},
    };
    for (const auto& c : cas) {
        std::vector<char*> argv;
        for (const char* a : c.arguments)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(LangueDemandee(static_cast<int>(c.arguments.size()), argv.data(), c.lang), c.attendu)
            << c.arguments.back() << " LANG=" << (c.lang ? c.lang : "(nulle)");
    }
}

class Traduction : public testing::Test {
protected:
    void SetUp() override {
        for (const std::string* t : ToutesLesRessources())
            Originaux.push_back(*t);
        fs::create_directories(Dossier.Chemin / "languages");
    }
    void TearDown() override { Restaure(); }
    // The French texts back, as before the test.
    void Restaure() {
        const auto textes = ToutesLesRessources();
        for (size_t i = 0; i < textes.size(); ++i)
            *textes[i] = Originaux[i];
    }
    void Ecrit(const std::string& nom, const std::string& contenu) {
        Dossier.Ecrit("languages/" + nom, contenu);
    }
    bool Charge(const std::string& langue) { return ChargeTraduction(Dossier.Chemin.string(), langue); }

    std::vector<std::string> Originaux;
    TDossierTemporaire Dossier;
};

TEST_F(Traduction, RemplaceLesTextesTraduits) {
    Ecrit("ligapt.en.po", "# English\n"
                          "msgid \"\"\n"
                          "msgstr \"\"\n"
                          "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                          "\n"
                          "#: ligaptmain.rsquitter\n"
                          "msgid \"Quitter\"\n"
                          "msgstr \"Quit\"\n"
                          "\n"
                          "msgid \"Fichier \"\r\n" // continuation strings, CRLF
                          "\".cvn\"\r\n"
                          "msgstr \"\"\r\n"
                          "\"Project \"\r\n"
                          "\"file\"\r\n"
                          "\n"
                          "msgid \"--- Terminé --- %2d'%2d\\\"\"\n"
                          "msgstr \"--- Done --- %2d'%2d\\\"\\t\\\\\"\n"
                          "\n"
                          "#, fuzzy\n"
                          "msgid \"Calcul\"\n"
                          "msgstr \"Compute\"\n"
                          "\n"
                          "msgid \"Sorties\"\n"
                          "msgstr \"\"\n"
                          "\n"
                          "msgid \"Texte absent du programme\"\n"
                          "msgstr \"Absent\"\n");
    const std::string calcul = rscalcul;
    ASSERT_TRUE(Charge("en_GB"));
    EXPECT_EQ(rsquitter, "Quit");
    EXPECT_EQ(rsfichiercvn, "Project file");
    EXPECT_EQ(rstermin, "--- Done --- %2d'%2d\"\t\\");
    EXPECT_EQ(rscalcul, calcul);     // fuzzy
    EXPECT_EQ(rssorties, "Sorties"); // not translated
    EXPECT_EQ(rsnumrotation, "Numérotation");
}

TEST_F(Traduction, CodeCompletAvantDeuxLettres) {
    Ecrit("ligapt.fr.po", "msgid \"Quitter\"\nmsgstr \"Sortir\"\n");
    Ecrit("ligapt.fr_CA.po", "msgid \"Quitter\"\nmsgstr \"Débarquer\"\n");
    ASSERT_TRUE(Charge("fr_CA"));
    EXPECT_EQ(rsquitter, "Débarquer");
    rsquitter = "Quitter";
    ASSERT_TRUE(Charge("fr_BE"));
    EXPECT_EQ(rsquitter, "Sortir");
    // A full-code name that cannot be read as a file gives way to the two-letter one.
    rsquitter = "Quitter";
    fs::create_directory(Dossier.Chemin / "languages" / "ligapt.fr_CH.po");
    ASSERT_TRUE(Charge("fr_CH.UTF-8"));
    EXPECT_EQ(rsquitter, "Sortir");
}

TEST_F(Traduction, SansFichierLesTextesFrancaisRestent) {
    Ecrit("ligapt.de.po", "msgid \"Quitter\"\nmsgstr \"Beenden\"\n");
    EXPECT_FALSE(Charge("it_IT"));
    EXPECT_FALSE(Charge(""));
    EXPECT_FALSE(Charge("../languages/ligapt.de"));
    EXPECT_FALSE(ChargeTraduction(Dossier / "absent", "de"));
    const auto textes = ToutesLesRessources();
    for (size_t i = 0; i < textes.size(); ++i)
        EXPECT_EQ(*textes[i], Originaux[i]);
}

// What cannot be parsed is skipped; the rest of the file still counts. A translation that changes the
// placeholders would break the formatting of its text and is refused.
TEST_F(Traduction, FichierMalForme) {
    Ecrit("ligapt.en.po", "msgid \"Quitter\"\n"
                          "msgstr \"Quit\n" // no closing quote
                          "\n"
                          "msgid \"Calcul\" trailing\n"
                          "msgstr \"Compute\"\n"
                          "\n"
                          "msgid \"Sorties\"\n"
                          "msgstr \"Out\\q\"\n" // unknown escape
                          "\n"
                          "garbage line\n"
                          "msgid \"Numérotation\"\n"
                          "msgstr \"Numbering\"\n"
                          "\n"
                          "msgid \"Anomalie ligne %d Champ %d\"\n"
                          "msgstr \"Bad line %s field %d\"\n"
                          "\n"
                          "msgid \"Pas de photo ligne %d %s\"\n"
                          "msgstr \"No photograph line %4d %s\"\n"
                          "\n"
                          "msgstr \"orphan\"\n"
                          "msgid \"Multiplicité\"\n"
                          "msgid_plural \"Multiplicités\"\n"
                          "msgstr[0] \"Multiplicity\"\n"
                          "\n"
                          "msgid \"Points communs\"\n"
                          "msgstr \"Common points\"\n"
                          "\"unterminated\n");
    ASSERT_TRUE(Charge("en"));
    EXPECT_EQ(rsquitter, "Quitter");
    EXPECT_EQ(rscalcul, "Calcul");
    EXPECT_EQ(rssorties, "Sorties");
    EXPECT_EQ(rsnumrotation, "Numbering");
    EXPECT_EQ(rsanomalielign, "Anomalie ligne %d Champ %d");
    EXPECT_EQ(rspasdephotoli, "No photograph line %4d %s");
    EXPECT_EQ(rsmultiplicite, "Multiplicité");
    EXPECT_EQ(rspointscommuns, "Points communs");

    // Bytes that are no text at all, and an empty file.
    std::string octets;
    for (int i = 0; i < 4096; ++i)
        octets += static_cast<char>((i * 7919) % 256);
    Ecrit("ligapt.xx.po", octets);
    EXPECT_TRUE(Charge("xx"));
    Ecrit("ligapt.yy.po", "");
    EXPECT_TRUE(Charge("yy"));
    EXPECT_EQ(rsquitter, "Quitter");
}

namespace {
// A .po quoted string.
std::string Cite(const std::string& texte) {
    std::string r = "\"";
    for (const char c : texte)
        r += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return r + "\"";
}
} // namespace

// The check lets a translation through only when the formatter can format it from the original's
// arguments: printf flags and conversions it does not handle are refused at loading, and every accepted
// translation is then formatted without error.
TEST_F(Traduction, EmplacementsQueLeFormatSaitLire) {
    struct Cas {
        std::string* texte;
        const char* traduction;
        bool acceptee;
    };
    const Cas cas[] = {
        {&rsfichierintro, "Not found: %s", true},
        {&rsfichierintro, "Not found: %-40.30s", true},
        {&rsfichierintro, "100%% not found: %s", true},
        {&rsfichierintro, "Not found: % s", false},
        {&rsfichierintro, "Not found: %1$s", false},
        {&rsfichierintro, "Not found: %ls", false},
        {&rsfichierintro, "Not found: %*s", false}, // one argument more
        {&rsfichierintro, "Not found", false},
        {&rsfichierintro, "Not found: %s %s", false},
        {&rsfichierintro, "Not found: %d", false},
        {&rsfichierintro, "Not found: %", false},
        {&rsanomalielign, "Line %+d field %d", false},
        {&rsanomalielign, "Line %#x field %d", false},
        {&rsanomalielign, "Line %05d field %d", false},
        {&rsanomalielign, "Line %99999d field %d", false},
        {&rsanomalielign, "Line %-8d field %3d", true},
        {&rserreurlectur, "Read error %d %.3f %f", true},
        {&rserreurlectur, "Read error %d %12.2e %12.2f", false},
        {&rserreurlectur, "Read error %d %12.2f %12.2Lf", false},
        {&rstermin, "--- Done --- %2d'%2d\"", true},
        // A label that is never formatted: its "%" is no placeholder and the translation is free.
        {&rstolechelle, "Scale tolerance (%)", true},
        {&rstolechelle, "Scale tolerance (percent)", true},
    };
    const std::vector<std::pair<const std::string*, std::function<std::string()>>> usages = {
        {&rsfichierintro, [] { return Formate(rsfichierintro, {"/a/Siftpp_kwz"}); }},
        {&rsanomalielign,
         [] {
             return Formate(rsanomalielign, {12, 3});
         }},
        {&rserreurlectur,
         [] {
             return Formate(rserreurlectur, {7, 1.5f, 2.25f});
         }},
        {&rstermin,
         [] {
             return Formate(rstermin, {1, 5});
         }},
    };
    for (const auto& c : cas) {
        const std::string original = *c.texte;
        Ecrit("ligapt.en.po", "msgid " + Cite(original) + "\nmsgstr " + Cite(c.traduction) + "\n");
        ASSERT_TRUE(Charge("en"));
        EXPECT_EQ(*c.texte, c.acceptee ? c.traduction : original) << c.traduction;
        for (const auto& [texte, usage] : usages) {
            if (texte == c.texte) {
                EXPECT_NO_THROW(usage()) << c.traduction;
            }
        }
        *c.texte = original;
    }
}

// A translated text that cannot be formatted all the same (set without the loading's check) gives way
// to its French original; any other text still reports the fault.
TEST_F(Traduction, TexteCasseRemplaceParLOriginal) {
    rsfichierintro = "Not found: % s";
    EXPECT_EQ(Formate(rsfichierintro, {"/a/Siftpp_kwz"}), "Fichier introuvable /a/Siftpp_kwz");
    rstermin = "--- Done --- %s";
    EXPECT_EQ(Formate(rstermin, {1, 5}), "--- Terminé ---  1' 5\"");
    rsanomalielign = "Line %d";
    EXPECT_EQ(Formate(rsanomalielign, {12, 3}), "Line 12"); // formattable: the translation stands
    const std::string copie = "Not found: % s";
    EXPECT_THROW(Formate(copie, {"x"}), EErreur);
    EXPECT_EQ(TexteOriginal(copie), nullptr);
    EXPECT_EQ(*TexteOriginal(rsfichierintro), "Fichier introuvable %s");
}

namespace {

struct TEntreeMo {
    std::string Id, Str;
};

// A GNU gettext .mo file: header, the originals' table, the translations' table, then the strings,
// each followed by a NUL.
std::string FaitMo(const std::vector<TEntreeMo>& entrees, bool grosBoutiste = false) {
    auto mot = [&](std::string& s, uint32_t v) { Ajoute32(s, grosBoutiste ? __builtin_bswap32(v) : v); };
    const auto n = static_cast<uint32_t>(entrees.size());
    std::string r;
    mot(r, 0x950412de);
    mot(r, 0);          // revision
    mot(r, n);          // entries
    mot(r, 28);         // originals' table
    mot(r, 28 + 8 * n); // translations' table
    mot(r, 0);          // no hash table
    mot(r, 0);
    std::string chaines;
    std::string tables[2];
    const uint32_t base = 28 + 16 * n;
    for (int t = 0; t < 2; ++t)
        for (const auto& e : entrees) {
            const std::string& texte = t == 0 ? e.Id : e.Str;
            mot(tables[t], static_cast<uint32_t>(texte.size()));
            mot(tables[t], base + static_cast<uint32_t>(chaines.size()));
            chaines += texte;
            chaines += '\0';
        }
    return r + tables[0] + tables[1] + chaines;
}

// Replaces the 32-bit little-endian word at `position`.
std::string Remplace32(std::string mo, size_t position, uint32_t v) {
    std::string octets;
    Ajoute32(octets, v);
    return mo.replace(position, 4, octets);
}

} // namespace

TEST_F(Traduction, FichierMo) {
    const std::vector<TEntreeMo> entrees = {
        {"", "Content-Type: text/plain; charset=UTF-8\n"},
        {"Quitter", "Quit"},
        {"menu\x04"
         "Calcul",
         "Compute"},     // with a context
        {"Sorties", ""}, // not translated
        {std::string("Multiplicité") + '\0' + "Multiplicités",
         std::string("Multiplicity") + '\0' + "Multiplicities"},
        {"Fichier introuvable %s", "Not found: % s"}, // refused, as in a .po
        {"Anomalie ligne %d Champ %d", "Bad line %d field %d"},
    };
    for (const bool grosBoutiste : {false, true}) {
        Ecrit("ligapt.en.mo", FaitMo(entrees, grosBoutiste));
        ASSERT_TRUE(Charge("en_US.UTF-8")) << grosBoutiste;
        EXPECT_EQ(rsquitter, "Quit");
        EXPECT_EQ(rscalcul, "Compute");
        EXPECT_EQ(rssorties, "Sorties");
        EXPECT_EQ(rsmultiplicite, "Multiplicité");
        EXPECT_EQ(rsfichierintro, "Fichier introuvable %s");
        EXPECT_EQ(rsanomalielign, "Bad line %d field %d");
        Restaure();
    }

    // The .po before the .mo of one code; the full code before the two-letter one.
    Ecrit("ligapt.en.po", "msgid \"Quitter\"\nmsgstr \"Exit\"\n");
    ASSERT_TRUE(Charge("en"));
    EXPECT_EQ(rsquitter, "Exit");
    Ecrit("ligapt.en_GB.mo", FaitMo({{"Quitter", "Leave"}}));
    ASSERT_TRUE(Charge("en_GB"));
    EXPECT_EQ(rsquitter, "Leave");
}

// A damaged .mo is ignored whole, as if absent: the next file is looked for, and nothing is read
// outside the file.
TEST_F(Traduction, FichierMoEndommage) {
    const std::string mo = FaitMo({{"Quitter", "Quit"}, {"Calcul", "Compute"}});
    // Header 28 bytes, originals' table at 28, translations' table at 44, strings from 60.
    const std::pair<const char*, std::string> cas[] = {
        {"vide", ""},
        {"nombre magique", Remplace32(mo, 0, 0x12345678)},
        {"révision inconnue", Remplace32(mo, 4, 0x00020000)},
        {"en-tête coupé", mo.substr(0, 20)},
        {"table hors du fichier", Remplace32(mo, 16, static_cast<uint32_t>(mo.size()) - 8)},
        {"nombre d'entrées démesuré", Remplace32(mo, 8, 0xFFFFFFFF)},
        {"texte hors du fichier", Remplace32(mo, 32, static_cast<uint32_t>(mo.size()))},
        {"longueur qui déborde", Remplace32(mo, 28, 0xFFFFFFFF)},
        {"longueur et position qui débordent", Remplace32(Remplace32(mo, 44, 0x10), 48, 0xFFFFFFF8)},
        {"sans NUL final", mo.substr(0, mo.size() - 1)},
    };
    Ecrit("ligapt.de.po", "msgid \"Quitter\"\nmsgstr \"Beenden\"\n");
    for (const auto& [nom, contenu] : cas) {
        Ecrit("ligapt.en.mo", contenu);
        EXPECT_FALSE(Charge("en")) << nom;
        Ecrit("ligapt.de_AT.mo", contenu);
        EXPECT_TRUE(Charge("de_AT")) << nom; // the two-letter .po in its place
        EXPECT_EQ(rsquitter, "Beenden") << nom;
        EXPECT_EQ(rscalcul, "Calcul") << nom;
        rsquitter = "Quitter";
    }
    // Every cut of a good file, and every byte changed in turn: no read outside the file (the
    // sanitizer build checks it) and no text longer than the file's own.
    for (size_t n = 0; n < mo.size(); ++n) {
        Ecrit("ligapt.en.mo", mo.substr(0, n));
        EXPECT_FALSE(Charge("en")) << n;
        std::string change = mo;
        change[n] = static_cast<char>(change[n] ^ 0xA5);
        Ecrit("ligapt.en.mo", change);
        Charge("en");
        EXPECT_TRUE(rsquitter == "Quitter" || rsquitter.size() == 4) << n;
        Restaure();
    }
}

#if !LIGAPT_WINDOWS
// A translation that is no regular file is ignored, like a damaged one, and the start does not wait on it:
// a pipe would hold it until a writer comes. The next file is looked for.
TEST_F(Traduction, FichierQuiNEstPasUnFichierOrdinaire) {
    const std::string po = (Dossier.Chemin / "languages/ligapt.en.po").string();
    const std::string mo = (Dossier.Chemin / "languages/ligapt.de.mo").string();
    ASSERT_TRUE(CreeTube(po));
    ASSERT_TRUE(CreeTube(mo));
    Ecrit("ligapt.en.mo", FaitMo({{"Quitter", "Quit"}}));
    EXPECT_FALSE(SansAttendreLeTube(po, [&] { EXPECT_TRUE(Charge("en")); })) << "tube ouvert";
    EXPECT_EQ(rsquitter, "Quit");
    Restaure();
    EXPECT_FALSE(SansAttendreLeTube(mo, [&] { EXPECT_FALSE(Charge("de")); })) << "tube ouvert";
    EXPECT_EQ(rsquitter, "Quitter");
}
#endif

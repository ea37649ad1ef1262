#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DossierTemporaire.h"
#include "Ressources.h"
#include "Traducteur.h"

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
    void TearDown() override {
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

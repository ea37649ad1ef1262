#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Demarrage.h"
#include "DossierTemporaire.h"
#include "MatchPhoto.h"
#include "Ressources.h"
#include "Systeme.h"
#include "Traducteur.h"

TEST(Demarrage, CheminDeLExtracteur) {
    struct Cas {
        const char* executable;
        const char* extracteur;
        const char* aide;
    };
#if LIGAPT_WINDOWS
    const Cas cas[] = {
        {"C:\\Program Files\\ligapt\\ligapt.exe", "C:\\Program Files\\ligapt\\Siftpp_kwz.exe",
         "C:\\Program Files\\ligapt\\corvane.chm"},
        // A dot in a folder name is no extension of the extractor's name.
        {"C:\\ligapt.v2\\bin\\ligapt.exe", "C:\\ligapt.v2\\bin\\Siftpp_kwz.exe",
         "C:\\ligapt.v2\\bin\\corvane.chm"},
        // "/" separates folders too; what the program adds uses "\".
        {"D:/a.b/ligapt.exe", "D:/a.b\\Siftpp_kwz.exe", "D:/a.b\\corvane.chm"},
    };
#else
    const Cas cas[] = {
        {"/opt/ligapt/ligapt", "/opt/ligapt/Siftpp_kwz.LINUX", "/opt/ligapt/corvane.chm"},
        // A dot in a folder name is no extension of the extractor's name.
        {"/opt/ligapt.v2/bin/ligapt", "/opt/ligapt.v2/bin/Siftpp_kwz.LINUX",
         "/opt/ligapt.v2/bin/corvane.chm"},
        {"/a.b/ligapt.exe", "/a.b/Siftpp_kwz.LINUX", "/a.b/corvane.chm"},
    };
#endif
    for (const auto& c : cas) {
        EXPECT_EQ(CheminExtracteur(c.executable), c.extracteur);
        EXPECT_EQ(CheminAide(c.executable), c.aide);
    }
}

TEST(Demarrage, ExtracteurAbsentOuPresent) {
    namespace fs = std::filesystem;
    const TDossierTemporaire d;
    const std::string dossier = d.Chemin.string();
    const std::string exe = dossier + DelimiteurChemin + "ligapt";
    const std::string attendu = dossier + DelimiteurChemin + "Siftpp_kwz" + ExtensionExtracteur;

    std::vector<std::string> boites;
    auto boite = [&](const std::string& t) { boites.push_back(t); };
    EXPECT_FALSE(VerifieExtracteur(exe, boite));
    ASSERT_EQ(boites.size(), 1u);
    EXPECT_EQ(boites[0], "Fichier introuvable " + attendu);

    // A folder of that name is no extractor.
    ASSERT_TRUE(fs::create_directory(attendu));
    EXPECT_FALSE(VerifieExtracteur(exe, boite));
    fs::remove(attendu);

    std::ofstream(attendu) << "#!/bin/sh\n";
    boites.clear();
    EXPECT_TRUE(VerifieExtracteur(exe, boite));
    EXPECT_TRUE(boites.empty());
    EXPECT_EQ(NomSift, attendu);
}

// The start-up message with the extractor missing, whatever the translation beside the program makes of
// it: a translation that cannot be formatted leaves the French text, and nothing throws.
TEST(Demarrage, TraductionDuMessageSansExtracteur) {
    const TDossierTemporaire d;
    const std::string dossier = d.Chemin.string();
    const std::string exe = dossier + DelimiteurChemin + "ligapt";
    const std::string attendu = dossier + DelimiteurChemin + "Siftpp_kwz" + ExtensionExtracteur;
    struct Cas {
        const char* traduction;
        std::string message;
    };
    const Cas cas[] = {
        {"Introuvable : % s", "Fichier introuvable " + attendu},
        {"Introuvable : %+s", "Fichier introuvable " + attendu},
        {"Introuvable : %d", "Fichier introuvable " + attendu},
        {"Introuvable : %s", "Introuvable : " + attendu},
    };
    for (const auto& c : cas) {
        d.Ecrit("languages/ligapt.fr.po",
                std::string("msgid \"Fichier introuvable %s\"\nmsgstr \"") + c.traduction + "\"\n");
        ASSERT_TRUE(ChargeTraduction(dossier, "fr_FR"));
        std::vector<std::string> boites;
        EXPECT_FALSE(VerifieExtracteur(exe, [&](const std::string& t) { boites.push_back(t); }));
        EXPECT_EQ(boites, std::vector<std::string>{c.message}) << c.traduction;
        // The same text set past the loading's check still gives the French message.
        rsfichierintro = c.traduction;
        boites.clear();
        EXPECT_FALSE(VerifieExtracteur(exe, [&](const std::string& t) { boites.push_back(t); }));
        EXPECT_EQ(boites, std::vector<std::string>{c.message}) << c.traduction;
        rsfichierintro = *TexteOriginal(rsfichierintro);
    }
}

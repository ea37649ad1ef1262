#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Demarrage.h"
#include "MatchPhoto.h"

TEST(Demarrage, CheminDeLExtracteur) {
    EXPECT_EQ(CheminExtracteur("/opt/ligapt/ligapt"), "/opt/ligapt/Siftpp_kwz.LINUX");
    // A dot in a folder name is no extension of the extractor's name.
    EXPECT_EQ(CheminExtracteur("/opt/ligapt.v2/bin/ligapt"), "/opt/ligapt.v2/bin/Siftpp_kwz.LINUX");
    EXPECT_EQ(CheminExtracteur("/a.b/ligapt.exe"), "/a.b/Siftpp_kwz.LINUX");
    EXPECT_EQ(CheminAide("/opt/ligapt/ligapt"), "/opt/ligapt/corvane.chm");
}

TEST(Demarrage, ExtracteurAbsentOuPresent) {
    char modele[] = "/tmp/ligapt-demarrage-XXXXXX";
    const std::string dossier = mkdtemp(modele);
    const std::string exe = dossier + "/ligapt";

    std::vector<std::string> boites;
    auto boite = [&](const std::string& t) { boites.push_back(t); };
    EXPECT_FALSE(VerifieExtracteur(exe, boite));
    ASSERT_EQ(boites.size(), 1u);
    EXPECT_EQ(boites[0], "Fichier introuvable " + dossier + "/Siftpp_kwz.LINUX");

    // A folder of that name is no extractor.
    ASSERT_EQ(mkdir((dossier + "/Siftpp_kwz.LINUX").c_str(), 0755), 0);
    EXPECT_FALSE(VerifieExtracteur(exe, boite));
    rmdir((dossier + "/Siftpp_kwz.LINUX").c_str());

    std::ofstream(dossier + "/Siftpp_kwz.LINUX") << "#!/bin/sh\n";
    boites.clear();
    EXPECT_TRUE(VerifieExtracteur(exe, boite));
    EXPECT_TRUE(boites.empty());
    EXPECT_EQ(NomSift, dossier + "/Siftpp_kwz.LINUX");

    unlink((dossier + "/Siftpp_kwz.LINUX").c_str());
    rmdir(dossier.c_str());
}

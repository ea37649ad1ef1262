#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Encodage.h"

#include "SystemeWindows.h"

TEST(Encodage, CodesetDeLaPremiereVariableDefinie) {
    struct Cas {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* attendu;
    };
    const Cas cas[] = {
        {"fr_FR.ISO-8859-1", "de_DE.UTF-8", "en_US.KOI8-R", "ISO-8859-1"},
        {nullptr, "de_DE.CP1252", "en_US.KOI8-R", "CP1252"},
        {"", "", "en_US.KOI8-R", "KOI8-R"},                     // empty counts as unset
        {"", nullptr, "fr_FR.ISO-8859-15@euro", "ISO-8859-15"}, // modifier dropped
        {"C", nullptr, "fr_FR.ISO-8859-1", ""},                 // the first set names no codeset
        {"fr_FR@euro", nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, ""},
        {"C.UTF-8", nullptr, nullptr, "UTF-8"},
        {"fr_FR.", nullptr, nullptr, ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message()
                     << (c.lcAll ? c.lcAll : "(nul)") << " / " << (c.lcMessages ? c.lcMessages : "(nul)")
                     << " / " << (c.lang ? c.lang : "(nul)"));
        EXPECT_EQ(CodesetConsole(c.lcAll, c.lcMessages, c.lang), c.attendu);
    }
}

TEST(Encodage, Utf8SousToutesSesGraphies) {
    for (const char* c : {"UTF-8", "utf8", "Utf-8", "UTF8", "utf_8"})
        EXPECT_TRUE(EstUtf8(c)) << c;
    for (const char* c : {"", "UTF-16", "ISO-8859-1", "utf"})
        EXPECT_FALSE(EstUtf8(c)) << c;
}

#if LIGAPT_WINDOWS

TEST(Encodage, ConversionVersLaPageDeCodeDeLaConsole) {
    const std::string creation = "Cr\xC3\xA9"
                                 "ation ";
    struct Cas {
        unsigned page;
        std::string texte;
        std::string attendu;
    };
    const Cas cas[] = {
        {1252, creation + "IMG_0042.pgm",
         "Cr\xE9"
         "ation IMG_0042.pgm"},
        {850, creation,
         "Cr\x82"
         "ation "},                // the console's usual page in Western Europe
        {437, "\xC3\xA0", "\x85"}, // "à"
        {1252,
         "\xE4\xB8\xAD"
         "x\xC3\xA9",
         "?x\xE9"}, // a CJK ideograph
        {1252,
         "a\xFF"
         "b\xC3\xA9",
         "a?b\xE9"}, // a byte that is not UTF-8
        {1252, std::string(5000, 'e') + "\xC3\xA9", std::string(5000, 'e') + "\xE9"},
        // No console, UTF-8, or a page the system does not know: unchanged.
        {0, creation, creation},
        {65001, creation, creation},
        {12345, creation, creation},
        {1252, "", ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(ConvertitUtf8PageCode(c.texte, c.page), c.attendu) << c.page << " " << c.texte;
}

// The console's page is read once, and several workers may ask for it first at once.
TEST(EncodageConcurrent, PremiereDeterminationSimultanee) {
    const std::string creation = "Cr\xC3\xA9"
                                 "ation ";
    const std::string attendu = ConvertitUtf8PageCode(creation, ::GetConsoleOutputCP());
    std::vector<std::string> resultats(8);
    std::vector<std::thread> threads;
    for (auto& r : resultats)
        threads.emplace_back([&r, &creation] { r = Utf8VersSysteme(creation); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : resultats)
        EXPECT_EQ(r, attendu);
}

#else

TEST(Encodage, ConversionVersLatin1) {
    const std::string creation = "Cr\xC3\xA9"
                                 "ation ";
    EXPECT_EQ(ConvertitUtf8(creation, "ISO-8859-1"), "Cr\xE9"
                                                     "ation ");
    EXPECT_EQ(ConvertitUtf8(creation, "iso88591"), "Cr\xE9"
                                                   "ation ");
    EXPECT_EQ(ConvertitUtf8(creation + "IMG_0042.pgm", CodesetConsole("fr_FR.ISO-8859-1", nullptr, nullptr)),
              "Cr\xE9"
              "ation IMG_0042.pgm");
}

TEST(Encodage, InchangeSansCodesetOuEnUtf8OuCodesetInconnu) {
    const std::string creation = "Cr\xC3\xA9"
                                 "ation \xE2\x82\xAC";
    for (const char* codeset : {"", "UTF-8", "utf8", "PAS-UN-CODESET"})
        EXPECT_EQ(ConvertitUtf8(creation, codeset), creation) << codeset;
}

// A character Latin-1 lacks, or a byte that is not UTF-8, costs that character only.
TEST(Encodage, CaractereImpossibleRemplaceSansPerdreLaLigne) {
    EXPECT_EQ(ConvertitUtf8("\xE4\xB8\xAD"
                            "x\xC3\xA9",
                            "ISO-8859-1"),
              "?x\xE9"); // a CJK ideograph
    EXPECT_EQ(ConvertitUtf8("a\xFF"
                            "b\xC3\xA9",
                            "ISO-8859-1"),
              "a?b\xE9");                                  // an invalid byte
    EXPECT_EQ(ConvertitUtf8("a\xC3", "ISO-8859-1"), "a?"); // cut at the end
    const std::string euro = ConvertitUtf8("a\xE2\x82\xAC"
                                           "b",
                                           "ISO-8859-1"); // transliterated or "?"
    EXPECT_TRUE(euro == "aEURb" || euro == "a?b") << euro;
    EXPECT_EQ(ConvertitUtf8(std::string(5000, 'e') + "\xC3\xA9", "ISO-8859-1"),
              std::string(5000, 'e') + "\xE9");
}

// The console's codeset is read once, and several workers may ask for it first at once. No other test of
// this program calls Utf8VersSysteme, so the value set here is the one read.
TEST(EncodageConcurrent, PremiereDeterminationSimultanee) {
    setenv("LC_ALL", "fr_FR.ISO-8859-1", 1);
    std::vector<std::string> resultats(8);
    std::vector<std::thread> threads;
    for (auto& r : resultats)
        threads.emplace_back([&r] {
            r = Utf8VersSysteme("Cr\xC3\xA9"
                                "ation ");
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : resultats)
        EXPECT_EQ(r, "Cr\xE9"
                     "ation ");

    // Determined once: a later change of the environment is not seen.
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(Utf8VersSysteme("Cr\xC3\xA9"
                              "ation "),
              "Cr\xE9"
              "ation ");
    unsetenv("LC_ALL");
}

#endif

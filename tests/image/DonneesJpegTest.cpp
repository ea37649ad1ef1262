// JPEG files whose bytes differ from a plain encoding without their pixels differing (stray bytes
// between markers, scans in another order), and files that lack scans and close with their end marker
// all the same. Fixtures are encoded here with libjpeg, then cut or padded at markers found by walking
// the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Decodage.h"
#include "EncodeJpeg.h"
#include "Erreurs.h"
#include "OutilsImage.h"

namespace {
constexpr int L = 200, H = 150;

// Noise with some structure, so that every coefficient band carries data: `canaux` samples a pixel, the
// fourth (the black of CMYK) running through all its values across the picture.
std::vector<uint8_t> Photo(int canaux) {
    std::vector<uint8_t> p(static_cast<size_t>(L * H * canaux));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < L; ++x)
            for (int c = 0; c < canaux; ++c)
                p[static_cast<size_t>((y * L + x) * canaux + c)] = static_cast<uint8_t>(
                    c == 3 ? (x + y) * 255 / (L + H) + (x * y % 11) * 3
                           : (x * (7 + c) + y * 3 + (x * y % (13 + c)) * 9 + (x / 9 + y / 7) * 40) % 256);
    return p;
}

// Always the same picture, whatever the colour space and the scans.
std::string Encode(const TEncodage& e) {
    static const std::vector<uint8_t> rvb = Photo(3), cmjnPhoto = Photo(4);
    return EncodeJpeg(e.espace != JCS_YCbCr ? cmjnPhoto : rvb, L, H, e);
}

struct TMarqueur {
    size_t position; // of its 0xFF
    uint8_t code;
    size_t finDonnees = 0; // SOS: end of the scan's coded data (the next marker other than RSTn)
};

// The file's markers in order, its coded data walked through (0xFF 0x00 is a data byte).
std::vector<TMarqueur> Marqueurs(const std::string& j) {
    auto octet = [&](size_t i) { return static_cast<uint8_t>(j[i]); };
    std::vector<TMarqueur> r;
    size_t i = 0;
    while (i + 1 < j.size()) {
        EXPECT_EQ(octet(i), 0xFF) << "marqueur attendu en " << i;
        const uint8_t code = octet(i + 1);
        r.push_back({i, code});
        if (code == 0xD9)
            break;
        if (code == 0xD8) {
            i += 2;
            continue;
        }
        i += 2 + (octet(i + 2) << 8 | octet(i + 3));
        if (code != 0xDA)
            continue;
        const size_t sos = r.size() - 1;
        while (i + 1 < j.size()) {
            if (octet(i) != 0xFF || octet(i + 1) == 0) {
                i += octet(i) == 0xFF ? 2 : 1;
                continue;
            }
            if (octet(i + 1) < 0xD0 || octet(i + 1) > 0xD7)
                break;
            r.push_back({i, octet(i + 1)});
            i += 2;
        }
        r[sos].finDonnees = i;
    }
    return r;
}

// The n-th marker (from 0) of code `code`.
TMarqueur Marqueur(const std::string& j, uint8_t code, int n) {
    for (const TMarqueur& m : Marqueurs(j))
        if (m.code == code && n-- == 0)
            return m;
    ADD_FAILURE() << "pas de marqueur " << int(code);
    return {j.size(), 0};
}

// Without the `nombre` bytes before `fin`.
std::string SansOctets(const std::string& j, size_t fin, size_t nombre) {
    return j.substr(0, fin - nombre) + j.substr(fin);
}

// Without scans premier to premier + nombre - 1 (from 0), the tables written before them kept.
std::string SansBalayages(const std::string& j, int premier, int nombre) {
    const TMarqueur debut = Marqueur(j, 0xDA, premier);
    const TMarqueur fin = Marqueur(j, 0xDA, premier + nombre - 1);
    return SansOctets(j, fin.finDonnees, fin.finDonnees - debut.position);
}

TEncodage Simple(unsigned redemarrage = 0, J_COLOR_SPACE espace = JCS_YCbCr) {
    TEncodage e;
    e.espace = espace;
    e.redemarrage = redemarrage;
    return e;
}

// libjpeg's progression: 10 scans for YCbCr, 18 for four components.
TEncodage Progressif(unsigned redemarrage = 0, J_COLOR_SPACE espace = JCS_YCbCr) {
    TEncodage e = Simple(redemarrage, espace);
    e.progressif = true;
    return e;
}

// One scan per component, without progression.
TEncodage ParComposante(J_COLOR_SPACE espace = JCS_YCbCr) {
    TEncodage e;
    e.espace = espace;
    for (int c = 0; c < (espace == JCS_YCbCr ? 3 : 4); ++c)
        e.balayages.push_back(Balayage({c}, 0, 63, 0, 0));
    return e;
}

// The colour spaces that a JPEG holds, each decoded under the same rules.
struct TEspace {
    J_COLOR_SPACE espace;
    const char* nom;
};
constexpr TEspace Espaces[] = {{JCS_YCbCr, "YCbCr"}, {JCS_CMYK, "CMJN"}, {JCS_YCCK, "YCCK"}};

// Where the scan's coded data begins: after its header.
size_t DebutDonnees(const std::string& j, int rang) {
    const size_t p = Marqueur(j, 0xDA, rang).position;
    return p + 2 + (static_cast<uint8_t>(j[p + 2]) << 8 | static_cast<uint8_t>(j[p + 3]));
}

int NombreBalayages(const std::string& j) {
    int n = 0;
    for (const TMarqueur& m : Marqueurs(j))
        n += m.code == 0xDA;
    return n;
}

using DonneesJpeg = DossierTemporaire;
} // namespace

// Bytes that the decoder skips where markers separate segments (the header, between scans, before the
// end marker) spoil no pixel: the file decodes to the plain file's pixels. Inside a scan's coded data, a
// byte inserted in a restart interval is skipped the same way before the next restart marker, but the
// interval was decoded from shifted bits: that, like coded data cut short, is refused. The same in every
// colour space.
TEST_F(DonneesJpeg, OctetsParasitesEntreMarqueursAcceptes) {
    for (const TEspace& espace : Espaces) {
        SCOPED_TRACE(espace.nom);
        const std::string simple = Encode(Simple(0, espace.espace));
        const std::string redemarrages = Encode(Simple(1, espace.espace));
        const std::string progressif = Encode(Progressif(0, espace.espace));
        struct Cas {
            const char* nom;
            const std::string* fichier;
            uint8_t marqueur; // the bytes go before it; after it for the start marker
            int rang;
            std::string octets;
        };
        const Cas cas[] = {
            {"avant_dht.jpg", &simple, 0xC4, 0, std::string(1, '\0')},
            {"apres_soi.jpg", &simple, 0xD8, 0, std::string(1, '\0')},
            {"avant_dqt.jpg", &simple, 0xDB, 0, std::string(1, '\0')},
            {"avant_sos.jpg", &simple, 0xDA, 0, "\x12\x34\x56"},
            {"avant_fin.jpg", &simple, 0xD9, 0, std::string(2, '\0')},
            {"progressif_apres_soi.jpg", &progressif, 0xD8, 0, std::string(2, '\0')},
            {"progressif_avant_dht.jpg", &progressif, 0xC4, 3, std::string(1, '\0')},
            {"entre_balayages.jpg", &progressif, 0xDA, 4, std::string(1, '\0')},
            {"entre_balayages_3.jpg", &progressif, 0xDA, 9, "\x01\x02\x03"},
            {"progressif_avant_fin.jpg", &progressif, 0xD9, 0, std::string(1, '\0')},
        };
        for (const Cas& c : cas) {
            SCOPED_TRACE(c.nom);
            const size_t p = c.marqueur == 0xD8 ? 2 : Marqueur(*c.fichier, c.marqueur, c.rang).position;
            EcritFichier(c.nom, c.fichier->substr(0, p) + c.octets + c.fichier->substr(p));
            EcritFichier("original.jpg", *c.fichier);
            try {
                EXPECT_TRUE(Octets(DecodePhoto(c.nom)) == Octets(DecodePhoto("original.jpg")));
            } catch (const EErreur& e) {
                ADD_FAILURE() << e.what();
            }
        }
        const size_t rst2 = Marqueur(redemarrages, 0xD2, 0).position;
        const size_t milieu = (Marqueur(redemarrages, 0xD1, 0).position + rst2) / 2;
        const std::pair<const char*, std::string> coupes[] = {
            {"coupe_avant_rst1.jpg", SansOctets(redemarrages, Marqueur(redemarrages, 0xD1, 0).position, 10)},
            {"coupe_entre_balayages.jpg",
             SansOctets(progressif, Marqueur(progressif, 0xDA, 3).finDonnees, 10)},
            {"insere_dans_intervalle.jpg",
             redemarrages.substr(0, milieu) + std::string(1, '\0') + redemarrages.substr(milieu)},
        };
        for (const auto& [nom, contenu] : coupes) {
            SCOPED_TRACE(nom);
            EcritFichier(nom, contenu);
            EXPECT_THROW(DecodePhoto(nom), EFormat);
        }
    }
}

// Coded data cut short, whether the file then stops or closes with its end marker, is refused as
// incomplete, naming the file, in every colour space: within a sequential file's scan, and after any
// scan of a progressive file but its last.
TEST_F(DonneesJpeg, DonneesCoupeesRefusees) {
    const std::string arret = " incomplète : le fichier s'arrête avant la fin de l'image";
    for (const TEspace& espace : Espaces) {
        SCOPED_TRACE(espace.nom);
        struct Cas {
            std::string nom, contenu, refus;
        };
        std::vector<Cas> cas;
        const std::string simple = Encode(Simple(0, espace.espace));
        const size_t debut = DebutDonnees(simple, 0), fin = Marqueur(simple, 0xDA, 0).finDonnees;
        for (const int pourcent : {10, 50, 90}) {
            const std::string coupe = simple.substr(0, debut + (fin - debut) * pourcent / 100);
            const std::string nom = "coupe_" + std::to_string(pourcent);
            cas.push_back({nom + ".jpg", coupe, arret});
            cas.push_back({nom + "_fin.jpg", coupe + "\xFF\xD9",
                           " incomplète : ses données s'arrêtent avant la fin de l'image"});
        }
        const std::string progressif = Encode(Progressif(0, espace.espace));
        const int n = NombreBalayages(progressif);
        EXPECT_EQ(n, espace.espace == JCS_YCbCr ? 10 : 18);
        for (int k = 1; k < n; ++k) {
            const std::string nom = "apres_" + std::to_string(k) + "_balayages";
            cas.push_back(
                {nom + ".jpg", progressif.substr(0, Marqueur(progressif, 0xDA, k - 1).finDonnees), arret});
            cas.push_back({nom + "_fin.jpg", SansBalayages(progressif, k, n - k),
                           " incomplète : il manque des balayages de sa composante "});
        }
        for (const Cas& c : cas) {
            SCOPED_TRACE(c.nom);
            EcritFichier(c.nom, c.contenu);
            const std::string message = Message([&] { DecodePhoto(c.nom); });
            EXPECT_EQ(message.find("Photo JPEG " + c.nom + c.refus), 0u) << message;
            EXPECT_THROW(ReduitEnGris(c.nom, 50, 38, nullptr), EFormat);
        }
    }
}

// A file may end its scans early and close with its end marker all the same: libjpeg warns of nothing
// and decodes a component flat, or every coefficient short of its last bits. Refused, naming the file.
TEST_F(DonneesJpeg, BalayagesManquantsRefuses) {
    const std::string parComposante = Encode(ParComposante());
    const std::string progressif = Encode(Progressif());
    const std::string cmjnParComposante = Encode(ParComposante(JCS_CMYK));
    const std::string ycckParComposante = Encode(ParComposante(JCS_YCCK));
    const std::string ycckProgressif = Encode(Progressif(0, JCS_YCCK));
    ASSERT_EQ(Marqueur(progressif, 0xDA, 9).code, 0xDA); // ten scans
    ASSERT_EQ(NombreBalayages(ycckProgressif), 18);
    struct Cas {
        const char* nom;
        std::string contenu;
        int composante; // the first one left short, from 1
    };
    const Cas cas[] = {
        {"sans_cr.jpg", SansBalayages(parComposante, 2, 1), 3},
        {"sans_cb.jpg", SansBalayages(parComposante, 1, 1), 2},
        {"sans_4_derniers.jpg", SansBalayages(progressif, 6, 4), 1},
        {"sans_dernier.jpg", SansBalayages(progressif, 9, 1), 1},
        // from the middle: the scans that end the successive approximation of the DC coefficients, of
        // Cr's AC coefficients
        {"sans_affinage_dc.jpg", SansBalayages(progressif, 6, 1), 1},
        {"sans_affinage_cr.jpg", SansBalayages(progressif, 7, 1), 3},
        {"cmjn_sans_n.jpg", SansBalayages(cmjnParComposante, 3, 1), 4},
        {"cmjn_sans_m.jpg", SansBalayages(cmjnParComposante, 1, 1), 2},
        {"ycck_sans_y.jpg", SansBalayages(ycckParComposante, 0, 1), 1},
        {"ycck_sans_dernier.jpg", SansBalayages(ycckProgressif, 17, 1), 4},
        {"ycck_sans_affinage_dc.jpg", SansBalayages(ycckProgressif, 13, 1), 1},
        {"ycck_sans_affinage_cr.jpg", SansBalayages(ycckProgressif, 16, 1), 3},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        EcritFichier(c.nom, c.contenu);
        const std::string message = Message([&] { DecodePhoto(c.nom); });
        EXPECT_EQ(message.find(std::string("Photo JPEG ") + c.nom + " incomplète"), 0u) << message;
        EXPECT_TRUE(message.ends_with("composante " + std::to_string(c.composante))) << message;
        EXPECT_THROW(DecodePhoto(c.nom), EFormat);
        EXPECT_THROW(ReduitEnGris(c.nom, 50, 38, nullptr), EFormat);
    }
}

// Complete files of several scans decode to the pixels of the plain file, whatever the order in which
// their scans send the coefficients, in every colour space.
TEST_F(DonneesJpeg, BalayagesCompletsAcceptes) {
    TEncodage desordre;
    desordre.balayages = {
        Balayage({2}, 0, 0, 0, 0),  Balayage({0, 1}, 0, 0, 0, 1), Balayage({0}, 33, 63, 0, 0),
        Balayage({0}, 1, 32, 0, 1), Balayage({0}, 0, 0, 1, 0),    Balayage({1}, 1, 63, 0, 0),
        Balayage({2}, 1, 63, 0, 2), Balayage({0}, 1, 32, 1, 0),   Balayage({2}, 1, 63, 2, 1),
        Balayage({1}, 0, 0, 1, 0),  Balayage({2}, 1, 63, 1, 0),
    };
    for (const TEspace& espace : Espaces) {
        SCOPED_TRACE(espace.nom);
        EcritFichier("simple.jpg", Encode(Simple(0, espace.espace)));
        const std::vector<uint8_t> attendu = Octets(DecodePhoto("simple.jpg"));
        std::vector<std::pair<const char*, TEncodage>> cas = {
            {"par_composante.jpg", ParComposante(espace.espace)},
            {"progressif.jpg", Progressif(0, espace.espace)},
            {"progressif_redemarrages.jpg", Progressif(2, espace.espace)},
        };
        if (espace.espace == JCS_YCbCr)
            cas.push_back({"desordre.jpg", desordre});
        for (const auto& [nom, encodage] : cas) {
            SCOPED_TRACE(nom);
            EcritFichier(nom, Encode(encodage));
            try {
                EXPECT_TRUE(Octets(DecodePhoto(nom)) == attendu);
                ReduitEnGris(nom, 50, 38, nullptr);
            } catch (const EErreur& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

// CMYK and YCCK files keep the pixels that GraphicsMagick gave them, and so the grey values of their
// reduction: its colours, whatever the scans, and with or without the Adobe marker that says how the
// samples are stored.
TEST_F(DonneesJpeg, CmjnCommeGraphicsMagick) {
    Magick::InitializeMagick(nullptr);
    for (const TEspace& espace : Espaces)
        for (const bool progressif : {false, true})
            for (const bool adobe : {true, false}) {
                // YCCK is told from CMYK only by that marker
                if (espace.espace == JCS_YCbCr || (espace.espace == JCS_YCCK && !adobe))
                    continue;
                SCOPED_TRACE(testing::Message() << espace.nom << (progressif ? " progressif" : "")
                                                << (adobe ? "" : " sans marqueur Adobe"));
                TEncodage encodage = progressif ? Progressif(0, espace.espace) : Simple(0, espace.espace);
                encodage.adobe = adobe;
                const std::string j = Encode(encodage);
                EcritFichier("cmjn.jpg", j);
                Magick::Image m;
                m.read(Magick::Blob(j.data(), j.size()));
                ASSERT_EQ(m.colorSpace(), Magick::CMYKColorspace);
                m.colorSpace(Magick::RGBColorspace);
                TImageRGBA attendu = TImageRGBA::Cree(L, H);
                attendu.Opaque = true;
                m.write(0, 0, L, H, "RGBA", Magick::CharPixel, attendu.Pixels.get());
                try {
                    EXPECT_TRUE(Octets(DecodePhoto("cmjn.jpg")) == Octets(attendu));
                    for (const auto& [l, h] : {std::pair{100, 75}, std::pair{67, 50}}) {
                        const TImageReduite r = ReduitEnGris("cmjn.jpg", l, h, nullptr);
                        std::vector<uint8_t> gris(static_cast<size_t>(l * h));
                        ConvertitEnGris(Reechantillonne(attendu, l, h), gris.data());
                        EXPECT_TRUE(std::equal(gris.begin(), gris.end(), r.Pixels.get())) << l << " x " << h;
                    }
                } catch (const EErreur& e) {
                    ADD_FAILURE() << e.what();
                }
            }
}

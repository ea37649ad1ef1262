// JPEG files whose bytes differ from a plain encoding without their pixels differing (stray bytes
// between markers, scans in another order), and files that lack scans and close with their end marker
// all the same. Fixtures are encoded here with libjpeg, then cut or padded at markers found by walking
// the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Decodage.h"
#include "Erreurs.h"
#include "OutilsImage.h"

namespace {
constexpr int L = 200, H = 150;

// Noise with some structure, so that every coefficient band carries data.
std::vector<uint8_t> Photo() {
    std::vector<uint8_t> rvb(static_cast<size_t>(L * H * 3));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < L; ++x)
            for (int c = 0; c < 3; ++c)
                rvb[static_cast<size_t>((y * L + x) * 3 + c)] = static_cast<uint8_t>(
                    (x * (7 + c) + y * 3 + (x * y % (13 + c)) * 9 + (x / 9 + y / 7) * 40) % 256);
    return rvb;
}

struct TEncodage {
    unsigned redemarrage = 0; // restart interval in MCU rows
    bool progressif = false;  // libjpeg's own progression
    std::vector<jpeg_scan_info> balayages;
};

// Always the same quality and sampling: whatever the scans, the coefficients are those of the plain file.
std::string Encode(const TEncodage& e) {
    static const std::vector<uint8_t> rvb = Photo();
    jpeg_compress_struct c;
    jpeg_error_mgr erreur;
    c.err = jpeg_std_error(&erreur);
    jpeg_create_compress(&c);
    unsigned char* octets = nullptr;
    unsigned long taille = 0;
    jpeg_mem_dest(&c, &octets, &taille);
    c.image_width = L;
    c.image_height = H;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    c.restart_in_rows = static_cast<int>(e.redemarrage);
    if (e.progressif)
        jpeg_simple_progression(&c);
    if (!e.balayages.empty()) {
        c.scan_info = e.balayages.data();
        c.num_scans = static_cast<int>(e.balayages.size());
    }
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < H; ++y) {
        JSAMPROW ligne = const_cast<JSAMPROW>(&rvb[static_cast<size_t>(y * L * 3)]);
        jpeg_write_scanlines(&c, &ligne, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string r(reinterpret_cast<const char*>(octets), taille);
    std::free(octets);
    return r;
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

jpeg_scan_info Balayage(std::initializer_list<int> composantes, int ss, int se, int ah, int al) {
    jpeg_scan_info b{};
    b.comps_in_scan = static_cast<int>(composantes.size());
    int i = 0;
    for (const int c : composantes)
        b.component_index[i++] = c;
    b.Ss = ss;
    b.Se = se;
    b.Ah = ah;
    b.Al = al;
    return b;
}

TEncodage Simple(unsigned redemarrage = 0) {
    TEncodage e;
    e.redemarrage = redemarrage;
    return e;
}

TEncodage Progressif(unsigned redemarrage = 0) {
    TEncodage e = Simple(redemarrage);
    e.progressif = true;
    return e;
}

// One scan per component, without progression.
TEncodage ParComposante() {
    TEncodage e;
    for (int c = 0; c < 3; ++c)
        e.balayages.push_back(Balayage({c}, 0, 63, 0, 0));
    return e;
}

using DonneesJpeg = DossierTemporaire;
} // namespace

// Bytes that the decoder skips where markers separate segments (the header, between scans, before the
// end marker) spoil no pixel: the file decodes to the plain file's pixels. Inside a scan's coded data, a
// byte inserted in a restart interval is skipped the same way before the next restart marker, but the
// interval was decoded from shifted bits: that, like coded data cut short, is refused.
TEST_F(DonneesJpeg, OctetsParasitesEntreMarqueursAcceptes) {
    const std::string simple = Encode(Simple());
    const std::string redemarrages = Encode(Simple(1));
    const std::string progressif = Encode(Progressif());
    struct Cas {
        const char* nom;
        const std::string* fichier;
        uint8_t marqueur;
        int rang;
        std::string octets;
    };
    const Cas cas[] = {
        {"avant_dht.jpg", &simple, 0xC4, 0, std::string(1, '\0')},
        {"apres_soi.jpg", &simple, 0xE0, 0, std::string(1, '\0')},
        {"avant_dqt.jpg", &simple, 0xDB, 0, std::string(1, '\0')},
        {"avant_sos.jpg", &simple, 0xDA, 0, "\x12\x34\x56"},
        {"avant_fin.jpg", &simple, 0xD9, 0, std::string(2, '\0')},
        {"progressif_avant_dht.jpg", &progressif, 0xC4, 3, std::string(1, '\0')},
        {"entre_balayages.jpg", &progressif, 0xDA, 4, std::string(1, '\0')},
        {"entre_balayages_3.jpg", &progressif, 0xDA, 9, "\x01\x02\x03"},
        {"progressif_avant_fin.jpg", &progressif, 0xD9, 0, std::string(1, '\0')},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const size_t p = Marqueur(*c.fichier, c.marqueur, c.rang).position;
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
        {"coupe_entre_balayages.jpg", SansOctets(progressif, Marqueur(progressif, 0xDA, 3).finDonnees, 10)},
        {"insere_dans_intervalle.jpg",
         redemarrages.substr(0, milieu) + std::string(1, '\0') + redemarrages.substr(milieu)},
    };
    for (const auto& [nom, contenu] : coupes) {
        SCOPED_TRACE(nom);
        EcritFichier(nom, contenu);
        EXPECT_THROW(DecodePhoto(nom), EFormat);
    }
}

// A file may end its scans early and close with its end marker all the same: libjpeg warns of nothing
// and decodes a component flat, or every coefficient short of its last bits. Refused, naming the file.
TEST_F(DonneesJpeg, BalayagesManquantsRefuses) {
    const std::string parComposante = Encode(ParComposante());
    const std::string progressif = Encode(Progressif());
    ASSERT_EQ(Marqueur(progressif, 0xDA, 9).code, 0xDA); // ten scans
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
// their scans send the coefficients.
TEST_F(DonneesJpeg, BalayagesCompletsAcceptes) {
    TEncodage desordre;
    desordre.balayages = {
        Balayage({2}, 0, 0, 0, 0),  Balayage({0, 1}, 0, 0, 0, 1), Balayage({0}, 33, 63, 0, 0),
        Balayage({0}, 1, 32, 0, 1), Balayage({0}, 0, 0, 1, 0),    Balayage({1}, 1, 63, 0, 0),
        Balayage({2}, 1, 63, 0, 2), Balayage({0}, 1, 32, 1, 0),   Balayage({2}, 1, 63, 2, 1),
        Balayage({1}, 0, 0, 1, 0),  Balayage({2}, 1, 63, 1, 0),
    };
    EcritFichier("simple.jpg", Encode(Simple()));
    const std::vector<uint8_t> attendu = Octets(DecodePhoto("simple.jpg"));
    const std::pair<const char*, TEncodage> cas[] = {
        {"par_composante.jpg", ParComposante()},
        {"progressif.jpg", Progressif()},
        {"progressif_redemarrages.jpg", Progressif(2)},
        {"desordre.jpg", desordre},
    };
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

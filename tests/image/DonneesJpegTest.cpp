// JPEG files whose bytes differ from a plain encoding without their pixels differing (stray bytes
// between markers). Fixtures are encoded here with libjpeg, then cut or padded at markers found by walking
// the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

using DonneesJpeg = DossierTemporaire;
} // namespace

// Bytes that the decoder skips between markers, wherever they are, spoil no pixel: the file decodes to
// the plain file's pixels.
TEST_F(DonneesJpeg, OctetsParasitesEntreMarqueursAcceptes) {
    const std::string simple = Encode(Simple());
    const std::string redemarrages = Encode(Simple(1));
    const std::string progressif = Encode(Progressif());
    const std::string progressifRedemarrages = Encode(Progressif(2));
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
        {"avant_rst0.jpg", &redemarrages, 0xD0, 0, std::string(1, '\0')},
        {"avant_rst1.jpg", &redemarrages, 0xD1, 0, std::string(1, '\0')},
        {"avant_rst5.jpg", &redemarrages, 0xD5, 0, "\x00\xA5\x5A\x00"},
        {"progressif_avant_dht.jpg", &progressif, 0xC4, 3, std::string(1, '\0')},
        {"entre_balayages.jpg", &progressif, 0xDA, 4, std::string(1, '\0')},
        {"entre_balayages_3.jpg", &progressif, 0xDA, 9, "\x01\x02\x03"},
        {"progressif_avant_fin.jpg", &progressif, 0xD9, 0, std::string(1, '\0')},
        {"progressif_avant_rst.jpg", &progressifRedemarrages, 0xD2, 1, std::string(1, '\0')},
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
    // The coded data before those markers cut short by ten bytes is still refused.
    const std::pair<const char*, std::string> coupes[] = {
        {"coupe_avant_rst1.jpg", SansOctets(redemarrages, Marqueur(redemarrages, 0xD1, 0).position, 10)},
        {"coupe_entre_balayages.jpg", SansOctets(progressif, Marqueur(progressif, 0xDA, 3).finDonnees, 10)},
    };
    for (const auto& [nom, contenu] : coupes) {
        SCOPED_TRACE(nom);
        EcritFichier(nom, contenu);
        EXPECT_THROW(DecodePhoto(nom), EFormat);
    }
}

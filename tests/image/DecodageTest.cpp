#include <gtest/gtest.h>

#include <Magick++.h>
#include <cstring>
#include <functional>

#include "Decodage.h"
#include "Erreurs.h"
#include "OutilsImage.h"
#include "TubeSansEcrivain.h"

namespace {
constexpr int L = 37, H = 23;

Magick::Image ImageMagick(const std::vector<uint8_t>& rgba, int l, int h) {
    Magick::InitializeMagick(nullptr);
    return Magick::Image(static_cast<unsigned>(l), static_cast<unsigned>(h), "RGBA", Magick::CharPixel,
                         rgba.data());
}

int EcartMax(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int e = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        e = std::max(e, std::abs(int(a[i]) - int(b[i])));
    return a.size() == b.size() ? e : 1000;
}

using DecodagePhoto = DossierTemporaire;
} // namespace

TEST_F(DecodagePhoto, ChaqueFormat) {
    const std::vector<uint8_t> opaque = Motif(L, H, false);
    const std::vector<uint8_t> transparent = Motif(L, H, true);
    struct Cas {
        const char* nom;
        const std::vector<uint8_t>* attendu;
        int tolerance;
        std::function<void(Magick::Image&)> prepare;
    };
    const Cas cas[] = {
        {"a.png", &transparent, 0, nullptr},
        {"a.tif", &transparent, 0, nullptr},
        {"b.tif", &opaque, 0, [](Magick::Image& i) { i.depth(16); }},
        {"a.bmp", &opaque, 0, nullptr},
        {"a.gif", &opaque, 0, nullptr},
        {"a.tga", &opaque, 0, nullptr},
        {"a.pcx", &opaque, 0, nullptr},
        {"a.xpm", &opaque, 0, nullptr},
        {"a.webp", &opaque, 0, [](Magick::Image& i) { i.defineValue("webp", "lossless", "true"); }},
        {"a.jpg", &opaque, 60, [](Magick::Image& i) { i.quality(95); }},
        // a JPEG under another name is still read as a JPEG, and a PNG named .jpg as a PNG
        {"png:png_nomme.jpg", &transparent, 0, nullptr},
        {"jpeg:jpeg_nomme.png", &opaque, 60, [](Magick::Image& i) { i.quality(95); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Magick::Image m = ImageMagick(*c.attendu, L, H);
        if (c.prepare)
            c.prepare(m);
        m.write(c.nom);
        const std::string nom = std::strchr(c.nom, ':') ? std::strchr(c.nom, ':') + 1 : c.nom;
        const TImageRGBA image = DecodePhoto(nom);
        ASSERT_EQ(image.Largeur, L);
        ASSERT_EQ(image.Hauteur, H);
        EXPECT_LE(EcartMax(Octets(image), *c.attendu), c.tolerance);
        if (c.attendu == &opaque) {
            for (size_t i = 3; i < image.NbOctets(); i += 4)
                ASSERT_EQ(image.Pixels[i], 255);
        }
    }
}

TEST_F(DecodagePhoto, JpegLuDirectementCommeParGraphicsMagick) {
    std::vector<uint8_t> bruit(static_cast<size_t>(L * H * 4));
    for (size_t i = 0; i < bruit.size(); ++i)
        bruit[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 7919) % 251);
    for (const bool gris : {false, true}) {
        Magick::Image m = ImageMagick(bruit, L, H);
        if (gris)
            m.type(Magick::GrayscaleType);
        m.write("b.jpg");
        Magick::Image relu("b.jpg");
        std::vector<uint8_t> attendu(static_cast<size_t>(L * H * 4));
        relu.write(0, 0, L, H, "RGBA", Magick::CharPixel, attendu.data());
        const TImageRGBA image = DecodePhoto("b.jpg");
        EXPECT_EQ(Octets(image), attendu) << (gris ? "gris" : "couleur");
        if (gris) {
            for (size_t i = 0; i < image.NbOctets(); i += 4)
                ASSERT_TRUE(image.Pixels[i] == image.Pixels[i + 1] && image.Pixels[i] == image.Pixels[i + 2]);
        }
    }
}

TEST_F(DecodagePhoto, JpegCmjn) {
    const std::vector<uint8_t> opaque = Motif(L, H, false);
    Magick::Image m = ImageMagick(opaque, L, H);
    m.colorSpace(Magick::CMYKColorspace);
    m.quality(95);
    m.write("cmjn.jpg");
    ASSERT_EQ(Magick::Image("cmjn.jpg").colorSpace(), Magick::CMYKColorspace);
    const TImageRGBA image = DecodePhoto("cmjn.jpg");
    // GraphicsMagick's own conversion to RGB, and not an inverted or channel-swapped picture
    Magick::Image relu("cmjn.jpg");
    relu.colorSpace(Magick::RGBColorspace);
    std::vector<uint8_t> attendu(static_cast<size_t>(L * H * 4));
    relu.write(0, 0, L, H, "RGBA", Magick::CharPixel, attendu.data());
    EXPECT_EQ(Octets(image), attendu);
    double ecart = 0;
    for (size_t i = 0; i < opaque.size(); ++i)
        ecart += std::abs(int(image.Pixels[i]) - int(opaque[i]));
    EXPECT_LT(ecart / double(opaque.size()), 20);
}

TEST_F(DecodagePhoto, PsdComposite) {
    const std::vector<uint8_t> transparent = Motif(L, H, true);
    const std::vector<uint8_t> opaque = Motif(L, H, false);
    std::vector<uint8_t> gris = transparent;
    for (size_t i = 0; i < gris.size(); i += 4)
        gris[i + 1] = gris[i + 2] = gris[i];
    std::vector<uint8_t> grisOpaque = gris;
    for (size_t i = 3; i < gris.size(); i += 4)
        grisOpaque[i] = 255;
    struct Cas {
        int mode, canaux, profondeur;
        const std::vector<uint8_t>* attendu;
    };
    const Cas cas[] = {{3, 3, 8, &opaque},     {3, 4, 8, &transparent}, {3, 5, 8, &transparent},
                       {1, 1, 8, &grisOpaque}, {1, 2, 8, &gris},        {3, 4, 16, &transparent},
                       {1, 1, 16, &grisOpaque}};
    for (const auto& c : cas)
        for (const bool rle : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " canaux " << c.canaux << " profondeur "
                                            << c.profondeur << (rle ? " PackBits" : " brut"));
            EcritFichier("a.psd", Psd(*c.attendu, L, H, c.mode, c.canaux, c.profondeur, rle));
            const TImageRGBA image = DecodePhoto("a.psd");
            ASSERT_EQ(image.Largeur, L);
            ASSERT_EQ(image.Hauteur, H);
            EXPECT_EQ(Octets(image), *c.attendu);
        }
    // a row of one value, packed as a repeat
    const std::vector<uint8_t> uni(4 * 5 * 2, 200);
    EcritFichier("uni.psd", Psd(uni, 5, 2, 3, 4, 8, true));
    EXPECT_EQ(Octets(DecodePhoto("uni.psd")), uni);
}

TEST_F(DecodagePhoto, FichiersAbsentsIllisiblesOuMalFormes) {
    try {
        DecodePhoto("absent.jpg");
        ADD_FAILURE();
    } catch (const EFichier& e) {
        EXPECT_EQ(e.Fichier, "absent.jpg");
        EXPECT_NE(std::string(e.what()).find("absent.jpg"), std::string::npos);
    }
    std::filesystem::create_directory("dossier.jpg");
    EXPECT_THROW(DecodePhoto("dossier.jpg"), EFichier);
    // A pipe would hold its worker, and the closing of the window, until a writer comes.
    ASSERT_TRUE(CreeTube("tube.jpg"));
    SansAttendreLeTube("tube.jpg", [] {
        const std::string message = Message([] { DecodePhoto("tube.jpg"); });
        EXPECT_NE(message.find("La photo tube.jpg n'est pas un fichier ordinaire"), std::string::npos)
            << message;
    });
    if (CreePeripherique("zero.png", 1, 5)) {
        const std::string message = Message([] { DecodePhoto("zero.png"); });
        EXPECT_NE(message.find("La photo zero.png n'est pas un fichier ordinaire"), std::string::npos)
            << message;
    }

    Magick::Image m = ImageMagick(Motif(L, H, false), L, H);
    m.write("bon.jpg");
    const std::string jpeg = LitFichier("bon.jpg");
    EcritFichier("bon.psd", Psd(Motif(L, H, false), L, H, 3, 3, 8, true));
    const std::string psd = LitFichier("bon.psd");
    std::string rleFaux = psd;
    rleFaux[44 + 3 * H * 2] = static_cast<char>(0x7F); // first row: a literal run past its end
    std::string cmjnPsd = psd;
    cmjnPsd[25] = 4;
    const std::pair<const char*, std::string> cas[] = {
        {"vide.jpg", ""},
        {"texte.png", "ceci n'est pas une image\n"},
        {"hasard.tif", std::string("II*\0\x08\0\0\0\xff\xff\xff\xff", 12) + std::string(50, '\x5a')},
        {"coupe.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"entete.jpg", jpeg.substr(0, 20)},
        {"coupe.psd", psd.substr(0, psd.size() - 10)},
        {"rle.psd", rleFaux},
        {"cmjn.psd", cmjnPsd},
        {"psb.psd", std::string("8BPS\0\x02", 6) + psd.substr(6)},
    };
    for (const auto& [nom, contenu] : cas) {
        EcritFichier(nom, contenu);
        const std::string message = Message([&] { DecodePhoto(nom); });
        EXPECT_NE(message.find(nom), std::string::npos) << nom << " : " << message;
        EXPECT_THROW(DecodePhoto(nom), EFormat) << nom;
    }
}

// A small file declaring a huge image: refused before decoding when its decoded size cannot fit in the
// memory there is (here 1 GiB), or, as a JPEG is reduced row by row, refused as incomplete as soon as
// its data runs out, without having decoded the rest.
TEST_F(DecodagePhoto, PetitFichierDeclarantUneImageEnorme) {
    std::map<std::string, std::string> a40000 = FichiersDeclarant(40000, 40000);
    std::map<std::string, std::string> a60000 = FichiersDeclarant(60000, 60000);
    std::map<std::string, std::string> a29000 = FichiersDeclarant(29000, 29000);
    struct Cas {
        const char* nom;
        std::string contenu;
        int32_t largeur;
        const char* refus;
    };
    const Cas cas[] = {{"bombe.png", a40000["png"], 40000, "ne tient pas en mémoire"},
                       {"bombe.jpg", a60000["jpg"], 60000, "incomplète"},
                       {"bombe.bmp", a40000["bmp"], 40000, "ne tient pas en mémoire"},
                       {"bombe.psd", a29000["psd"], 29000, "ne tient pas en mémoire"}};
    for (const Cas& c : cas) {
        EcritFichier(c.nom, c.contenu);
        TBudgetMemoire budget(uint64_t{1} << 30, uint64_t{1} << 30);
        const std::string message =
            Message([&] { ReduitEnGris(c.nom, c.largeur / 8, c.largeur / 8, &budget); });
        EXPECT_NE(message.find(c.nom), std::string::npos) << message;
        EXPECT_NE(message.find(c.refus), std::string::npos) << message;
        EXPECT_THROW(ReduitEnGris(c.nom, c.largeur / 8, c.largeur / 8, &budget), EFormat) << c.nom;
    }
}

// A format decoded whole (PNG here) that could not fit even at the smallest reduced size: its refusal
// says so, and that a JPEG of it would be reduced in bands. A photograph that a larger factor would let
// fit is refused without it, and so is a JPEG, CMYK included, which is reduced in bands. The headers
// declare 4000 x 3000 over a few pixels: the refusal comes before any pixel is decoded.
TEST_F(DecodagePhoto, RefusDeMemoireDUnFormatDecodeEntier) {
    EcritFichier("grande.png", FichiersDeclarant(4000, 3000)["png"]);
    const std::string petit = Message([] {
        TBudgetMemoire budget(uint64_t{1} << 20, uint64_t{1} << 20);
        ReduitEnGris("grande.png", 500, 375, &budget);
    });
    const std::string debut =
        "La photo grande.png (4000 x 3000 pixels) ne tient pas en mémoire : il lui faut ";
    EXPECT_EQ(petit.substr(0, debut.size()), debut) << petit;
    const size_t seulement = petit.find(" Mo, et 1 Mo seulement sont disponibles");
    ASSERT_NE(seulement, std::string::npos) << petit;
    EXPECT_EQ(petit.substr(seulement),
              " Mo, et 1 Mo seulement sont disponibles. Son format est décodé entier, quel que soit le "
              "sous-échantillonnage ; enregistrée en JPEG, elle serait réduite par bandes.");

    // What 500 x 375 needs is enough at that size, not at full size: a larger factor helps.
    const size_t faut = petit.find("il lui faut ") + std::strlen("il lui faut ");
    const uint64_t mo = std::stoull(petit.substr(faut));
    TBudgetMemoire budget(mo << 20, mo << 20);
    // Past the memory check, the few pixels there are run out.
    EXPECT_EQ(Message([&] { ReduitEnGris("grande.png", 500, 375, &budget); }).find("mémoire"),
              std::string::npos);
    const std::string grand = Message([&] { ReduitEnGris("grande.png", 4000, 3000, &budget); });
    EXPECT_NE(grand.find("ne tient pas en mémoire"), std::string::npos) << grand;
    EXPECT_TRUE(grand.ends_with("seulement sont disponibles")) << grand;

    Magick::Image m = ImageMagick(Motif(L, H, false), L, H);
    m.colorSpace(Magick::CMYKColorspace);
    m.magick("JPEG");
    Magick::Blob blob;
    m.write(&blob);
    std::string cmjn(static_cast<const char*>(blob.data()), blob.length());
    const size_t sof = cmjn.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    Grand(cmjn, sof + 5, 3000, 2);
    Grand(cmjn, sof + 7, 4000, 2);
    EcritFichier("cmjn.jpg", cmjn);
    const std::string jpeg = Message([] {
        TBudgetMemoire petitBudget(uint64_t{1} << 20, uint64_t{1} << 20);
        ReduitEnGris("cmjn.jpg", 500, 375, &petitBudget);
    });
    EXPECT_NE(jpeg.find("La photo cmjn.jpg (4000 x 3000 pixels) ne tient pas en mémoire"), std::string::npos)
        << jpeg;
    EXPECT_TRUE(jpeg.ends_with("seulement sont disponibles")) << jpeg;
}

namespace {
// The bytes of a JPEG from its first scan's data on: what a cut removes.
size_t DebutDonnees(const std::string& jpeg) {
    const size_t sos = jpeg.find("\xFF\xDA");
    return sos == std::string::npos
               ? 0
               : sos + 2 + (static_cast<uint8_t>(jpeg[sos + 2]) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
}
} // namespace

// Data missing or corrupt in a JPEG refuses it, naming it, instead of decoding grey or garbled rows: cut
// short with or without its end marker (baseline and progressive), or with its restart markers out of
// order. Bytes between the last scan and the end marker spoil no pixel: that JPEG is decoded as it was.
TEST_F(DecodagePhoto, JpegEndommageRefuse) {
    std::vector<uint8_t> bruit(static_cast<size_t>(200 * 150 * 4));
    for (size_t i = 0; i < bruit.size(); ++i)
        bruit[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 7919 + i / 800 * 31) % 251);
    Magick::Image m = ImageMagick(bruit, 200, 150);
    m.quality(90);
    m.write("base.jpg");
    m.interlaceType(Magick::LineInterlace);
    m.write("progressif.jpg");
    const std::string base = LitFichier("base.jpg");
    const std::string progressif = LitFichier("progressif.jpg");
    ASSERT_EQ(base.substr(base.size() - 2), "\xFF\xD9");
    const size_t d = DebutDonnees(base), dp = DebutDonnees(progressif);
    ASSERT_GT(d, 0u);
    ASSERT_GT(dp, 0u);

    const std::pair<const char*, std::string> endommages[] = {
        {"coupe_fin.jpg", base.substr(0, (d + base.size()) / 2) + "\xFF\xD9"},
        {"coupe.jpg", base.substr(0, (d + base.size()) / 2)},
        {"sans_fin.jpg", base.substr(0, base.size() - 2)},
        {"progressif_coupe_fin.jpg", progressif.substr(0, (dp + progressif.size()) / 2) + "\xFF\xD9"},
        {"marqueur_parasite.jpg",
         base.substr(0, (d + base.size()) / 2) + "\xFF\xD3" + base.substr((d + base.size()) / 2)},
    };
    for (const auto& [nom, contenu] : endommages) {
        SCOPED_TRACE(nom);
        EcritFichier(nom, contenu);
        const std::string message = Message([&] { DecodePhoto(nom); });
        EXPECT_NE(message.find(std::string("Photo JPEG ") + nom), std::string::npos) << message;
        EXPECT_THROW(DecodePhoto(nom), EFormat);
        EXPECT_THROW(ReduitEnGris(nom, 100, 75, nullptr), EFormat);
    }
    EcritFichier("octets_avant_la_fin.jpg",
                 base.substr(0, base.size() - 2) + std::string(3, '\0') + "\xFF\xD9");
    EXPECT_EQ(Octets(DecodePhoto("octets_avant_la_fin.jpg")), Octets(DecodePhoto("base.jpg")));
}

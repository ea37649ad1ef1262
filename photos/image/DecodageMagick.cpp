// Every format other than JPEG and PSD, through GraphicsMagick.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include <Magick++.h>

#include "Decodage.h"
#include "Erreurs.h"
#include "MemoireMagick.h"
#include "NomFichier.h"
#include "Systeme.h"

namespace {
// Largest file handed to GraphicsMagick: it reads from memory, so the file is held whole.
constexpr long long OctetsMaxFichier = 4LL << 30;

void InitialiseMagick() {
    static std::once_flag fait;
    std::call_once(fait, [] {
        Magick::InitializeMagick(nullptr);
        // For formats whose size GraphicsMagick only learns while decoding: no more pixels than the
        // machine has bytes (each needs 8 at least). Larger images are refused by this bound when they
        // are probed; smaller ones reach the memory check, which names what they need.
        const int64_t memoire = MemoirePhysique();
        if (memoire > 0)
            MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource,
                                              static_cast<MagickLib::magick_int64_t>(memoire));
    });
    // One decoding thread per photograph: the workers already use every core. GraphicsMagick passes
    // this limit to OpenMP, whose thread count belongs to the calling thread.
    thread_local bool limite = false;
    if (!limite) {
        MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
        limite = true;
    }
}

Magick::Blob LitFichier(const std::string& nom) {
    std::FILE* f = OuvrePhoto(nom);
    long long taille = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        taille = std::ftell(f);
    if (taille < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        const int err = errno;
        std::fclose(f);
        EchecLecturePhoto(nom, err);
    }
    if (taille > OctetsMaxFichier) {
        std::fclose(f);
        throw EFormat("La photo " + nom + " est un fichier trop grand pour ce format");
    }
    char* donnees = new char[static_cast<size_t>(taille) + 1];
    const size_t lus = std::fread(donnees, 1, static_cast<size_t>(taille), f);
    const int err = errno;
    std::fclose(f);
    if (lus != static_cast<size_t>(taille)) {
        delete[] donnees;
        EchecLecturePhoto(nom, err ? err : EIO);
    }
    Magick::Blob blob;
    blob.updateNoCopy(donnees, lus, Magick::Blob::NewAllocator);
    return blob;
}

// The extension as a format name, for the formats that have no signature to recognise them by.
std::string IndiceFormat(const std::string& nom) {
    std::string ext = ExtensionDe(PartieNom(nom));
    std::string r;
    for (size_t i = 1; i < ext.size(); ++i)
        r += static_cast<char>(std::toupper(static_cast<unsigned char>(ext[i])));
    for (const char* format : {"TGA", "ICB", "VDA", "VST"})
        if (r == format)
            return r;
    return {};
}

std::string Explique(const std::string& nom, const std::exception& e) {
    return "Photo " + nom + " illisible : " + e.what();
}
// The size probe and the decode read the same first frame.
void Prepare(Magick::Image& image, const std::string& indice) {
    image.quiet(true);
    image.subImage(0);
    image.subRange(1);
    if (!indice.empty())
        image.magick(indice);
}

// Rows taken one at a time from GraphicsMagick's pixel cache, so that no RGBA copy of the whole image
// is made.
class TLignesMagick : public TSourceLignes {
public:
    TLignesMagick(Magick::Image& image, bool opaque, const std::string& nom)
        : TSourceLignes(static_cast<int32_t>(image.columns()), static_cast<int32_t>(image.rows()), opaque),
          Image(image), Nom(nom), Tampon(static_cast<size_t>(Largeur) * 4) {}
    const uint8_t* Ligne(int32_t y) override {
        try {
            Image.write(0, y, static_cast<unsigned>(Largeur), 1, "RGBA", Magick::CharPixel, Tampon.data());
        } catch (const Magick::Exception& e) {
            throw EFormat(Explique(Nom, e));
        }
        return Tampon.data();
    }

private:
    Magick::Image& Image;
    const std::string& Nom;
    std::vector<uint8_t> Tampon;
};

// The file is read whole for the size probe, then again for the decode: a worker waiting for its
// reservation does not hold it meanwhile.
class TDecodeurMagick : public TDecodeur {
public:
    explicit TDecodeurMagick(const std::string& nom) : TDecodeur(nom), Indice(IndiceFormat(nom)) {
        const Magick::Blob blob = LitFichier(nom);
        try {
            Magick::Image image;
            Prepare(image, Indice);
            image.ping(blob);
            VerifieDimensions(nom, image.columns(), image.rows());
            Largeur = static_cast<int32_t>(image.columns());
            Hauteur = static_cast<int32_t>(image.rows());
            const TSondeMagick sonde{image.magick(), image.columns(), image.rows(),
                                     image.classType() == Magick::PseudoClass};
            Decodage = MemoireMagick(sonde, static_cast<const uint8_t*>(blob.data()), blob.length());
        } catch (const Magick::Exception& e) {
            throw EFormat(Explique(nom, e));
        }
    }

    uint64_t Memoire() const override { return Decodage + uint64_t{4} * static_cast<uint64_t>(Largeur); }

    TSourceLignes& Lignes() override {
        try {
            Prepare(Pixels, Indice);
            Pixels.read(LitFichier(Nom));
            VerifieDimensions(Nom, Pixels.columns(), Pixels.rows());
            if (Pixels.colorSpace() != Magick::RGBColorspace)
                Pixels.colorSpace(Magick::RGBColorspace);
            bool opaque = !Pixels.matte();
            if (!opaque) {
                MagickLib::ExceptionInfo exception;
                MagickLib::GetExceptionInfo(&exception);
                opaque = MagickLib::IsOpaqueImage(Pixels.constImage(), &exception) != 0;
                MagickLib::DestroyExceptionInfo(&exception);
            }
            Source = std::make_unique<TLignesMagick>(Pixels, opaque, Nom);
            return *Source;
        } catch (const Magick::Exception& e) {
            throw EFormat(Explique(Nom, e));
        } catch (const std::bad_alloc&) {
            throw EFormat("Mémoire insuffisante pour décoder la photo " + Nom);
        }
    }

private:
    const std::string Indice;
    uint64_t Decodage = 0; // what GraphicsMagick holds, the file included
    Magick::Image Pixels;
    std::unique_ptr<TLignesMagick> Source;
};
} // namespace

std::unique_ptr<TDecodeur> DecodeurMagick(const std::string& nom) {
    InitialiseMagick();
    return std::make_unique<TDecodeurMagick>(nom);
}

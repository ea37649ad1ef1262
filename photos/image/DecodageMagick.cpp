// Every format other than plain JPEG and PSD, through GraphicsMagick.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <Magick++.h>

#include "Decodage.h"
#include "Erreurs.h"
#include "NomFichier.h"

namespace {
// Largest file handed to GraphicsMagick: it reads from memory, so the file is held whole.
constexpr long long OctetsMaxFichier = 4LL << 30;

void InitialiseMagick() {
    static std::once_flag fait;
    std::call_once(fait, [] {
        Magick::InitializeMagick(nullptr);
        // The bound is also GraphicsMagick's own, for formats whose size it only learns while decoding.
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource,
                                          static_cast<MagickLib::magick_int64_t>(PixelsMaxPhoto));
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource,
                                          static_cast<MagickLib::magick_int64_t>(PixelsMaxPhoto));
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource,
                                          static_cast<MagickLib::magick_int64_t>(PixelsMaxPhoto));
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
std::string Indice(const std::string& nom) {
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
} // namespace

TImageRGBA DecodeMagick(const std::string& nom) {
    InitialiseMagick();
    Magick::Blob blob = LitFichier(nom);
    const std::string indice = Indice(nom);
    // The size is checked on the same first frame that is then decoded.
    auto prepare = [&](Magick::Image& image) {
        image.quiet(true);
        image.subImage(0);
        image.subRange(1);
        if (!indice.empty())
            image.magick(indice);
    };
    try {
        Magick::Image image;
        prepare(image);
        image.ping(blob);
        VerifieDimensions(nom, image.columns(), image.rows());

        Magick::Image pixels;
        prepare(pixels);
        pixels.read(blob);
        blob = Magick::Blob();
        VerifieDimensions(nom, pixels.columns(), pixels.rows());
        if (pixels.colorSpace() != Magick::RGBColorspace)
            pixels.colorSpace(Magick::RGBColorspace);
        TImageRGBA r =
            TImageRGBA::Cree(static_cast<int32_t>(pixels.columns()), static_cast<int32_t>(pixels.rows()));
        r.Opaque = !pixels.matte();
        pixels.write(0, 0, pixels.columns(), pixels.rows(), "RGBA", Magick::CharPixel, r.Pixels.get());
        return r;
    } catch (const EErreur&) {
        throw;
    } catch (const Magick::Exception& e) {
        throw EFormat(Explique(nom, e));
    } catch (const std::bad_alloc&) {
        throw EFormat("Mémoire insuffisante pour décoder la photo " + nom);
    }
}

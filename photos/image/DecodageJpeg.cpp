// Plain JPEG through libjpeg-turbo, straight to RGBA: the same pixels as GraphicsMagick's reader, in half
// the time, and JPEG is what cameras write.
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "Decodage.h"
#include "Erreurs.h"

namespace {
// libjpeg reports fatal errors through error_exit, which must not return: it jumps back into the
// function that called the library. Those functions hold no C++ object across the call, so the jump
// skips no destructor.
struct TErreurJpeg {
    jpeg_error_mgr pub;
    std::jmp_buf saut;
    char message[JMSG_LENGTH_MAX];
    bool tronque;
};

extern "C" void SortieErreurJpeg(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<TErreurJpeg*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->saut, 1);
}

// Warnings are not printed. Damaged but complete data is used as decoded; a file cut short is refused,
// since libjpeg would pad the missing rows with grey and the keypoints found there would be wrong.
extern "C" void MessageJpeg(j_common_ptr cinfo, int niveau) {
    if (niveau < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<TErreurJpeg*>(cinfo->err)->tronque = true;
}

struct TJpeg {
    jpeg_decompress_struct cinfo;
    TErreurJpeg erreur;
    std::FILE* f = nullptr;
    bool cree = false;
};

bool LitEntete(TJpeg* j) {
    if (setjmp(j->erreur.saut))
        return false;
    jpeg_create_decompress(&j->cinfo);
    j->cree = true;
    jpeg_stdio_src(&j->cinfo, j->f);
    jpeg_read_header(&j->cinfo, TRUE);
    return true;
}

bool Decompresse(TJpeg* j, uint8_t* pixels, size_t pas) {
    if (setjmp(j->erreur.saut))
        return false;
    j->cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&j->cinfo);
    while (j->cinfo.output_scanline < j->cinfo.output_height) {
        JSAMPROW ligne = pixels + static_cast<size_t>(j->cinfo.output_scanline) * pas;
        jpeg_read_scanlines(&j->cinfo, &ligne, 1);
    }
    jpeg_finish_decompress(&j->cinfo);
    return true;
}

struct TLibereJpeg {
    void operator()(TJpeg* j) const {
        if (j->cree)
            jpeg_destroy_decompress(&j->cinfo);
        if (j->f)
            std::fclose(j->f);
        delete j;
    }
};
} // namespace

bool DecodeJpeg(const std::string& nom, TImageRGBA& image) {
    std::unique_ptr<TJpeg, TLibereJpeg> j(new TJpeg{});
    j->cinfo.err = jpeg_std_error(&j->erreur.pub);
    j->erreur.pub.error_exit = SortieErreurJpeg;
    j->erreur.pub.emit_message = MessageJpeg;
    j->f = OuvrePhoto(nom);
    if (!LitEntete(j.get()))
        throw EFormat("Photo JPEG " + nom + " illisible : " + j->erreur.message);
    const J_COLOR_SPACE espace = j->cinfo.jpeg_color_space;
    if (espace == JCS_CMYK || espace == JCS_YCCK)
        return false;
    VerifieDimensions(nom, j->cinfo.image_width, j->cinfo.image_height);
    image = TImageRGBA::Cree(static_cast<int32_t>(j->cinfo.image_width),
                             static_cast<int32_t>(j->cinfo.image_height));
    image.Opaque = true;
    if (!Decompresse(j.get(), image.Pixels.get(), static_cast<size_t>(image.Largeur) * 4)) {
        image.Libere();
        throw EFormat("Photo JPEG " + nom + " illisible : " + j->erreur.message);
    }
    if (j->erreur.tronque) {
        image.Libere();
        throw EFormat("Photo JPEG " + nom + " incomplète : le fichier s'arrête avant la fin de l'image");
    }
    return true;
}

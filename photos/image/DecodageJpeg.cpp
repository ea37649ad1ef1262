// JPEG through libjpeg-turbo, straight to RGBA: the same pixels as GraphicsMagick's reader, in half the
// time, and JPEG is what cameras write. Rows are handed out as they are decoded, so that only a few rows
// of the photograph are ever held (all of its coefficients for a progressive JPEG).
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
// after jpeglib.h, whose configuration says which warnings exist
#include <jerror.h>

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
    int avertissement; // the warning that stopped the decoding, 0 when it was an error
};

extern "C" void SortieErreurJpeg(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<TErreurJpeg*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->saut, 1);
}

// Warnings that mean data is missing or corrupt: libjpeg would go on with grey or garbled rows, and the
// keypoints found there would be wrong. The others concern only metadata, or bytes skipped before a
// marker where markers separate segments (the header, between scans, before the end marker): cameras
// and editors write such padding, and it spoils no pixel. Inside a scan's coded data, bytes skipped before
// a restart marker mean that the interval before it was not decoded as written: a byte lost or inserted
// in it looks just the same.
bool Endommage(j_common_ptr cinfo) {
    const jpeg_error_mgr& e = *cinfo->err;
    switch (e.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    case JWRN_EXTRANEOUS_DATA: {
        // A scan under way until its last row of blocks is read; before the first one, the count is 0.
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        return d->input_iMCU_row < d->total_iMCU_rows;
    }
    default:
        return false;
    }
}

// Such a warning stops the decoding at once, as an error would.
extern "C" void MessageJpeg(j_common_ptr cinfo, int niveau) {
    if (niveau >= 0 || !Endommage(cinfo))
        return;
    auto* e = reinterpret_cast<TErreurJpeg*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    e->avertissement = cinfo->err->msg_code;
    std::longjmp(e->saut, 1);
}

// A sequential JPEG may spread its components over several scans, and libjpeg keeps no record of which
// ones came: a component whose scan is missing decodes flat, without a warning. jpeg_start_decompress
// absorbs such a file whole, calling the progress monitor at every step while comps_in_scan and
// cur_comp_info describe the scan being read; each component seen there is marked.
struct TBalayagesLus {
    jpeg_progress_mgr pub;
    unsigned composantes = 0; // bit i: component i was in a scan
};

extern "C" void NoteBalayage(j_common_ptr cinfo) {
    const auto* c = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* b = reinterpret_cast<TBalayagesLus*>(c->progress);
    for (int i = 0; i < c->comps_in_scan; ++i)
        b->composantes |= 1u << c->cur_comp_info[i]->component_index;
}

struct TJpeg {
    jpeg_decompress_struct cinfo;
    TErreurJpeg erreur;
    TBalayagesLus balayages;
    std::FILE* f = nullptr;
    bool cree = false;
    bool plusieursBalayages = false;
    bool cmjn = false; // CMYK or YCCK, handed out by libjpeg as CMYK
};

struct TLibereJpeg {
    void operator()(TJpeg* j) const {
        if (j->cree)
            jpeg_destroy_decompress(&j->cinfo);
        if (j->f)
            std::fclose(j->f);
        delete j;
    }
};
using TPtrJpeg = std::unique_ptr<TJpeg, TLibereJpeg>;

bool LitEntete(TJpeg* j) {
    if (setjmp(j->erreur.saut))
        return false;
    jpeg_create_decompress(&j->cinfo);
    j->cree = true;
    jpeg_stdio_src(&j->cinfo, j->f);
    jpeg_read_header(&j->cinfo, TRUE);
    return true;
}

bool Demarre(TJpeg* j) {
    if (setjmp(j->erreur.saut))
        return false;
    j->cinfo.out_color_space = j->cmjn ? JCS_CMYK : JCS_EXT_RGBA;
    j->plusieursBalayages = jpeg_has_multiple_scans(&j->cinfo);
    j->balayages.pub.progress_monitor = NoteBalayage;
    j->cinfo.progress = &j->balayages.pub;
    jpeg_start_decompress(&j->cinfo);
    j->cinfo.progress = nullptr;
    return true;
}

// A file of several scans may end them early and still close with its end marker: libjpeg then warns of
// nothing. Once they are all read (by jpeg_start_decompress), the first component (from 1) that a
// sequential file left out of its scans, or whose coefficients a progressive file did not send to their
// last bit; 0 when none. A single scan holds every component.
int ComposanteIncomplete(const TJpeg& j) {
    const jpeg_decompress_struct& c = j.cinfo;
    if (!j.plusieursBalayages)
        return 0;
    for (int i = 0; i < c.num_components; ++i) {
        if (!c.progressive_mode) {
            if (!(j.balayages.composantes >> i & 1u))
                return i + 1;
            continue;
        }
        // -1 for a coefficient never received, else the bits still to come
        for (int k = 0; k < DCTSIZE2; ++k)
            if (c.coef_bits[i][k] != 0)
                return i + 1;
    }
    return 0;
}

// A CMYK row to RGBA in place, with the colours that GraphicsMagick gave these photographs before libjpeg
// read them: it takes every CMYK JPEG as inverted (as Adobe writes them), so that with c and k as libjpeg
// hands them out a colour is 257c x 257k / 65535 at 16 bits, rounded to the nearest, then its high byte
// (a division by 257). Both divisions make one: (514ck + 255) / (510 x 257).
void CmjnEnRgba(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i, p += 4) {
        const uint32_t k = p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>((514 * uint32_t{p[c]} * k + 255) / 131070);
        p[3] = 255;
    }
}

bool LitLigne(TJpeg* j, JSAMPROW ligne) {
    if (setjmp(j->erreur.saut))
        return false;
    return jpeg_read_scanlines(&j->cinfo, &ligne, 1) == 1;
}

// Reads what follows the last row, up to the end marker.
bool Termine(TJpeg* j) {
    if (setjmp(j->erreur.saut))
        return false;
    jpeg_finish_decompress(&j->cinfo);
    return true;
}

[[noreturn]] void Echec(const TJpeg& j, const std::string& nom) {
    if (j.erreur.avertissement == JWRN_JPEG_EOF)
        throw EFormat("Photo JPEG " + nom + " incomplète : le fichier s'arrête avant la fin de l'image");
    if (j.erreur.avertissement == JWRN_HIT_MARKER)
        throw EFormat("Photo JPEG " + nom + " incomplète : ses données s'arrêtent avant la fin de l'image");
    if (j.erreur.avertissement != 0)
        throw EFormat("Photo JPEG " + nom + " endommagée : " + j.erreur.message);
    throw EFormat("Photo JPEG " + nom + " illisible : " + j.erreur.message);
}

// Each row as it is decoded, in one buffer.
class TLignesJpeg : public TSourceLignes {
public:
    TLignesJpeg(TJpeg& j, const std::string& nom)
        : TSourceLignes(static_cast<int32_t>(j.cinfo.output_width),
                        static_cast<int32_t>(j.cinfo.output_height), true),
          J(j), Nom(nom), Tampon(static_cast<size_t>(Largeur) * 4) {}

    const uint8_t* Ligne(int32_t y) override {
        if (y < Lue)
            throw EErreur("Photo JPEG " + Nom + " : ligne " + std::to_string(y) +
                          " demandée après la ligne " + std::to_string(Lue));
        while (Lue < y) {
            if (!LitLigne(&J, Tampon.data()))
                Echec(J, Nom);
            if (J.cmjn)
                CmjnEnRgba(Tampon.data(), static_cast<size_t>(Largeur));
            if (++Lue == Hauteur - 1 && !Termine(&J))
                Echec(J, Nom);
        }
        return Tampon.data();
    }

private:
    TJpeg& J;
    const std::string& Nom;
    std::vector<uint8_t> Tampon;
    int32_t Lue = -1;
};

class TDecodeurJpeg : public TDecodeur {
public:
    TDecodeurJpeg(const std::string& nom, TPtrJpeg j) : TDecodeur(nom), J(std::move(j)) {
        const jpeg_decompress_struct& c = J->cinfo;
        Largeur = static_cast<int32_t>(c.image_width);
        Hauteur = static_cast<int32_t>(c.image_height);
        // The row handed out, and libjpeg's own row buffers (a few rows of samples per component for
        // the upsampling and its context), generously.
        Octets = uint64_t{260} * c.image_width + (uint64_t{1} << 20);
        // A JPEG of several scans keeps every coefficient of the image until its last scan is read. Asked
        // now, while the header just read makes the question valid.
        if (jpeg_has_multiple_scans(&J->cinfo))
            for (int i = 0; i < c.num_components; ++i) {
                const jpeg_component_info& k = c.comp_info[i];
                const uint64_t l =
                    (k.width_in_blocks + k.h_samp_factor - 1) / k.h_samp_factor * k.h_samp_factor;
                const uint64_t h =
                    (k.height_in_blocks + k.v_samp_factor - 1) / k.v_samp_factor * k.v_samp_factor;
                Octets += l * h * sizeof(JBLOCK);
            }
    }

    uint64_t Memoire() const override { return Octets; }
    bool DecodeEntier() const override { return false; }

    TSourceLignes& Lignes() override {
        if (!Demarre(J.get()))
            Echec(*J, Nom);
        if (const int k = ComposanteIncomplete(*J))
            throw EFormat("Photo JPEG " + Nom + " incomplète : il manque des balayages de sa composante " +
                          std::to_string(k));
        Source = std::make_unique<TLignesJpeg>(*J, Nom);
        return *Source;
    }

private:
    TPtrJpeg J;
    uint64_t Octets = 0;
    std::unique_ptr<TLignesJpeg> Source;
};
} // namespace

std::unique_ptr<TDecodeur> DecodeurJpeg(const std::string& nom) {
    TPtrJpeg j(new TJpeg{});
    j->cinfo.err = jpeg_std_error(&j->erreur.pub);
    j->erreur.pub.error_exit = SortieErreurJpeg;
    j->erreur.pub.emit_message = MessageJpeg;
    j->f = OuvrePhoto(nom);
    if (!LitEntete(j.get()))
        Echec(*j, nom);
    const J_COLOR_SPACE espace = j->cinfo.jpeg_color_space;
    j->cmjn = espace == JCS_CMYK || espace == JCS_YCCK;
    VerifieDimensions(nom, j->cinfo.image_width, j->cinfo.image_height);
    return std::make_unique<TDecodeurJpeg>(nom, std::move(j));
}

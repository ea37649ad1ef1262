#pragma once
// JPEG files written with libjpeg itself, for the tests that choose what GraphicsMagick does not let
// them choose: the colour space, the Adobe marker, the restart interval, the scans.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <jpeglib.h>

struct TEncodage {
    J_COLOR_SPACE espace = JCS_YCbCr; // as stored: JCS_YCbCr from RGB samples, JCS_CMYK or JCS_YCCK from CMYK
    unsigned redemarrage = 0;         // restart interval in MCU rows
    bool progressif = false;          // libjpeg's own progression
    std::vector<jpeg_scan_info> balayages;
    bool adobe = true; // the Adobe marker of a CMYK or YCCK file
};

// `pixels`: l x h samples of 3 (RGB) or, for a CMYK or YCCK file, 4 (CMYK) bytes, row after row. Quality
// 90 and libjpeg's default sampling whatever the scans, so that the coefficients are those of the plain
// file.
inline std::string EncodeJpeg(const std::vector<uint8_t>& pixels, int l, int h, const TEncodage& e) {
    const bool cmjn = e.espace != JCS_YCbCr;
    jpeg_compress_struct c;
    jpeg_error_mgr erreur;
    c.err = jpeg_std_error(&erreur);
    jpeg_create_compress(&c);
    unsigned char* octets = nullptr;
    unsigned long taille = 0;
    jpeg_mem_dest(&c, &octets, &taille);
    c.image_width = static_cast<JDIMENSION>(l);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = cmjn ? 4 : 3;
    c.in_color_space = cmjn ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, e.espace);
    c.write_Adobe_marker = cmjn && e.adobe;
    jpeg_set_quality(&c, 90, TRUE);
    c.restart_in_rows = static_cast<int>(e.redemarrage);
    if (e.progressif)
        jpeg_simple_progression(&c);
    if (!e.balayages.empty()) {
        c.scan_info = e.balayages.data();
        c.num_scans = static_cast<int>(e.balayages.size());
    }
    jpeg_start_compress(&c, TRUE);
    const size_t ligne = static_cast<size_t>(l) * static_cast<size_t>(c.input_components);
    for (int y = 0; y < h; ++y) {
        JSAMPROW p = const_cast<JSAMPROW>(&pixels[static_cast<size_t>(y) * ligne]);
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string r(reinterpret_cast<const char*>(octets), taille);
    std::free(octets);
    return r;
}

// A scan of the given components, spectral range ss..se and successive approximation ah, al.
inline jpeg_scan_info Balayage(std::initializer_list<int> composantes, int ss, int se, int ah, int al) {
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

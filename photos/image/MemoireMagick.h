#pragma once
// The memory that GraphicsMagick holds while it decodes a photograph, told before any pixel is decoded
// from what the size probe and the file's header say.
#include <cstddef>
#include <cstdint>
#include <string>

// What GraphicsMagick's size probe told of a photograph.
struct TSondeMagick {
    std::string Format; // GraphicsMagick's name of the format it recognised ("PNG", "TIFF", ...)
    uint64_t Largeur = 0;
    uint64_t Hauteur = 0;
    bool Palette = false; // pixels held as indexes into a colour map besides their colours
};

// Bytes held at most while the photograph is decoded from the `taille` bytes of its file in memory
// (`fichier`), those included: GraphicsMagick's pixel cache, and what the format's reader keeps besides
// (the rows of an interlaced PNG, the pixel array of a BMP, the decoded picture and a copy of the file for
// WebP, libtiff's RGBA picture for the TIFF variants read through it), and 2 MiB and 64 bytes a column for
// what does not grow with the pixels. A header that cannot be read counts as the costliest variant of its
// format; a format without a rule of its own as 12 bytes a pixel. At most 2^60.
uint64_t MemoireMagick(const TSondeMagick& sonde, const uint8_t* fichier, size_t taille);

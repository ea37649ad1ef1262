#include <gtest/gtest.h>

#include <Magick++.h>
#include <functional>
#include <string>
#include <vector>

#include "MemoireMagick.h"
#include "OutilsImage.h"

namespace {
constexpr int L = 40, H = 30;

std::string Ecrit(const std::string& format, bool alpha, const std::function<void(Magick::Image&)>& prepare) {
    Magick::InitializeMagick(nullptr);
    const std::vector<uint8_t> p = Motif(L, H, alpha);
    Magick::Image m(L, H, "RGBA", Magick::CharPixel, p.data());
    m.matte(alpha);
    m.magick(format);
    prepare(m);
    Magick::Blob blob;
    m.write(&blob);
    return {static_cast<const char*>(blob.data()), blob.length()};
}

uint64_t Estimation(const std::string& format, const std::string& octets, uint64_t l = L, uint64_t h = H) {
    // A copy of exactly that size, so that a read past its end is caught by the sanitizer build.
    const std::vector<uint8_t> copie(octets.begin(), octets.end());
    return MemoireMagick({format, l, h, false}, copie.data(), copie.size());
}
} // namespace

// Each header is read within the file, however short: a cut anywhere gives an estimate, never below the
// pixel cache; a cut within the fields that decide gives the costliest variant of the format.
TEST(MemoireMagick, EntetesCoupes) {
    const std::pair<std::string, std::string> fichiers[] = {
        {"PNG", Ecrit("PNG", true,
                      [](Magick::Image& m) {
                          m.depth(16);
                          m.interlaceType(Magick::LineInterlace);
                      })},
        {"TIFF",
         Ecrit("TIFF", true, [](Magick::Image& m) { m.defineValue("tiff", "tile-geometry", "16x16"); })},
        {"BMP", Ecrit("BMP3", false, [](Magick::Image&) {})},
        {"WEBP", Ecrit("WEBP", true, [](Magick::Image&) {})},
    };
    for (const auto& [format, octets] : fichiers) {
        SCOPED_TRACE(format);
        const uint64_t entier = Estimation(format, octets);
        EXPECT_GE(entier, uint64_t{L} * H * 8);
        for (size_t n = 0; n < octets.size(); ++n) {
            const uint64_t coupe = Estimation(format, octets.substr(0, n));
            ASSERT_GE(coupe, uint64_t{L} * H * 8) << n;
            if (n < 20) {
                ASSERT_GE(coupe + 2 * (octets.size() - n), entier) << n; // the file counted twice at most
            }
        }
    }
}

// Sizes that no machine holds, declared by the probe or by a header (a TIFF's tiles), give a bound that
// later sums cannot wrap.
TEST(MemoireMagick, TaillesDemesurees) {
    std::string tiff("II*\0\x08\0\0\0\x02\0", 10);
    // tags 322 and 323, the tile's width and height: one LONG each, 2^32 - 1
    tiff += std::string("\x42\x01\x04\0\x01\0\0\0\xFF\xFF\xFF\xFF", 12);
    tiff += std::string("\x43\x01\x04\0\x01\0\0\0\xFF\xFF\xFF\xFF", 12);
    tiff += std::string(4, '\0');
    const uint64_t borne = uint64_t{1} << 60;
    EXPECT_EQ(Estimation("TIFF", tiff), borne);
    for (const char* format : {"PNG", "TIFF", "BMP", "WEBP", "GIF", "TGA"})
        EXPECT_EQ(Estimation(format, "", UINT32_MAX, UINT32_MAX), borne) << format;
}

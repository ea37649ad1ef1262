#pragma once
// Size of a photograph's reduced image and the factors that map it back to full-size pixels.
#include <cstdint>
#include <string>

struct TReduction {
    int32_t LargeurReduite = 0;
    int32_t HauteurReduite = 0;
    float FacteurX = 0; // full-size pixels per reduced pixel across
    float FacteurY = 0; // and down
};

// The float arithmetic is that of the files earlier runs left, so that they are reused:
// f = 1/reduc rounded to a float; reduced size = float(size) * f rounded to a float, then to the nearest
// integer with ties to even; factor = size / reduced size in double, stored as a float.
// A factor below 1 or a reduced size of 0 (or beyond 32 bits) raises EFormat naming the photograph.
TReduction CalculeReduction(int32_t largeur, int32_t hauteur, int32_t reduc, const std::string& photo);

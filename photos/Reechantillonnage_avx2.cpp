// The resampler's loops compiled for AVX2 (this file only; see CMakeLists.txt). Used only when the
// processor has it.
#include <cstddef>
#include <cstdint>

#include "NoyauxReechantillonnage.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include <type_traits>

namespace avx2 {
#include "ReechantillonnageNoyaux.inc"
constexpr TNoyauxReechantillonnage Table{AccumuleOctets<uint32_t>, HorizontaleOpaque<uint32_t>,
                                         AccumuleOctets<uint16_t>, HorizontaleOpaque<uint16_t>, GrisEntier};
} // namespace avx2
const TNoyauxReechantillonnage* const NoyauxAvx2 = &avx2::Table;
#else
const TNoyauxReechantillonnage* const NoyauxAvx2 = nullptr;
#endif

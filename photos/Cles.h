#pragma once
// The keypoint table's records.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// Allocator that places every element on an `Alignement`-byte boundary (the descriptors are read with
// aligned vector loads).
template <class T, std::size_t Alignement = 64> struct TAllocateurAligne {
    using value_type = T;
    static_assert(Alignement >= alignof(T));
    TAllocateurAligne() noexcept = default;
    template <class U> TAllocateurAligne(const TAllocateurAligne<U, Alignement>&) noexcept {}
    template <class U> struct rebind { using other = TAllocateurAligne<U, Alignement>; };
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(Alignement)));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(Alignement)); }
    template <class U> bool operator==(const TAllocateurAligne<U, Alignement>&) const noexcept {
        return true;
    }
};

// One kept keypoint.
struct Key {
    int32_t Num = 0;                  // tie-point number, 0 = none
    int32_t Photo = 0;                // index of its photograph in the list
    alignas(16) float Desc[128] = {}; // descriptor, whole numbers 0..255
    float X = 0;                      // column in full-size pixels
    float Y = 0;                      // row from the top in full-size pixels
    float Echelle = 0;                // scale as the keypoint file gives it
    float Orient = 0;                 // orientation in grads
    // Links, one slot per photograph (index in Keys of the matched keypoint, -1 for none); empty until
    // the first match.
    std::vector<int32_t> Liens;
    bool Ok = false; // passed the tolerance checks of its tie point
};
static_assert(offsetof(Key, Desc) % 16 == 0);

// An inclusive index range; empty when Fin = Deb - 1. Also a pair of photographs in the pair list.
struct IKey {
    int32_t Deb = 0;
    int32_t Fin = 0;
};

using TKey = std::vector<Key, TAllocateurAligne<Key>>;
using TIKey = std::vector<IKey>;

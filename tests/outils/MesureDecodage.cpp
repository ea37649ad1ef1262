// A program that the decoding memory tests start once per photograph, so that each measure is taken in a
// fresh process whose allocator holds nothing from an earlier decode:
//   ligapt_mesure_decodage PHOTO LARGEUR HAUTEUR AMORCE
// reduces AMORCE (a small photograph of the same format, so that the format's libraries are loaded and
// set up), then PHOTO to LARGEUR x HAUTEUR through ReduitEnGris under a budget, and writes on its
// standard output "<peak> <reserved>": the growth of its peak resident memory over its resident memory
// before the reduction, and what the reduction reserved, in bytes. Linux only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "BudgetMemoire.h"
#include "Decodage.h"

namespace {
// A "<cle> <n> kB" line of /proc/self/status, in bytes; -1 when missing.
long long Statut(const char* cle) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char ligne[256];
    long long ko = -1;
    const size_t n = std::strlen(cle);
    while (std::fgets(ligne, sizeof ligne, f))
        if (std::strncmp(ligne, cle, n) == 0 && ligne[n] == ':') {
            ko = std::atoll(ligne + n + 1);
            break;
        }
    std::fclose(f);
    return ko < 0 ? -1 : ko * 1024;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage : ligapt_mesure_decodage PHOTO LARGEUR HAUTEUR AMORCE\n", stderr);
        return 2;
    }
    try {
        ReduitEnGris(argv[4], 4, 4, nullptr);
        // The peak so far set to the resident memory now (Linux 4.0 and later); where the system does not
        // allow it the peak of the small reduction stays, which only adds to the measure.
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const long long avant = Statut("VmRSS");
        TBudgetMemoire budget(UINT64_MAX);
        { const TImageReduite r = ReduitEnGris(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), &budget); }
        const long long pic = Statut("VmHWM");
        if (avant < 0 || pic < 0) {
            std::fputs("/proc/self/status illisible\n", stderr);
            return 1;
        }
        std::printf("%lld %llu\n", pic - avant, static_cast<unsigned long long>(budget.Maximum()));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

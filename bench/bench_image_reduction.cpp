// Reducing a 6000x4000 JPEG by 2 and by 8: decoding it whole is the reference, then the reduced grey
// image made row by row as it is decoded (the whole of a reduced image's cost in a run but the write), the
// resampling alone with the portable and the selected loops, and OpenCV's area resize of the same RGBA
// image. The last lines set each one's time against the whole decoding's.
#include <benchmark/benchmark.h>

#include <Magick++.h>
#include <cmath>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "Decodage.h"
#include "RapportTemps.h"
#include "Reechantillonnage.h"

namespace {
constexpr int L = 6000, H = 4000;

// A photograph-like picture: smooth shading, edges and fine texture, so that decoding costs what it
// costs on a real photograph.
const std::string& Jpeg() {
    static const std::string nom = [] {
        const std::string n =
            (std::filesystem::temp_directory_path() / "ligapt_bench_6000x4000.jpg").string();
        if (!std::filesystem::exists(n)) {
            Magick::InitializeMagick(nullptr);
            std::vector<uint8_t> rgb(static_cast<size_t>(L) * H * 3);
            std::mt19937 gen(1);
            std::uniform_int_distribution<int> bruit(-12, 12);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < L; ++x) {
                    const double v =
                        128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.009) + ((x / 97 + y / 61) % 2) * 40;
                    uint8_t* p = &rgb[(static_cast<size_t>(y) * L + x) * 3];
                    for (int c = 0; c < 3; ++c)
                        p[c] = static_cast<uint8_t>(std::clamp(v + c * 20 - 20 + bruit(gen), 0.0, 255.0));
                }
            Magick::Image image(L, H, "RGB", Magick::CharPixel, rgb.data());
            image.quality(92);
            // Renamed once whole: a run killed while writing must not leave a cut file that later runs
            // would take for the photograph.
            image.write("jpeg:" + n + ".tmp");
            std::filesystem::rename(n + ".tmp", n);
        }
        return n;
    }();
    return nom;
}

void Decodage(benchmark::State& etat) {
    Jpeg();
    for (auto _ : etat) {
        TImageRGBA image = DecodePhoto(Jpeg());
        benchmark::DoNotOptimize(image.Pixels.get());
    }
}

// The reduced grey image made row by row as the JPEG is decoded, as a run makes it.
void DecodageReduction(benchmark::State& etat) {
    const int reduc = static_cast<int>(etat.range(0));
    Jpeg();
    for (auto _ : etat) {
        const TImageReduite reduite = ReduitEnGris(Jpeg(), L / reduc, H / reduc, nullptr);
        benchmark::DoNotOptimize(reduite.Pixels.get());
    }
}

const TImageRGBA& Decodee() {
    static const TImageRGBA image = DecodePhoto(Jpeg());
    return image;
}

// range(1): 1 forces the portable loops
void Reduction(benchmark::State& etat) {
    const int reduc = static_cast<int>(etat.range(0));
    ForceNoyauxPortables(etat.range(1) != 0);
    const TImageRGBA& image = Decodee();
    std::vector<uint8_t> gris(static_cast<size_t>(L / reduc) * (H / reduc));
    for (auto _ : etat) {
        const TImageRGBA reduite = Reechantillonne(image, L / reduc, H / reduc);
        ConvertitEnGris(reduite, gris.data());
        benchmark::DoNotOptimize(gris.data());
    }
    etat.SetLabel(NoyauxSimdActifs() ? "AVX2" : "portable");
    ForceNoyauxPortables(false);
}

void ReductionInterAreaOpenCV(benchmark::State& etat) {
    const int reduc = static_cast<int>(etat.range(0));
    const TImageRGBA& image = Decodee();
    cv::setNumThreads(1);
    const cv::Mat source(H, L, CV_8UC4, const_cast<uint8_t*>(image.Pixels.get()));
    cv::Mat reduite;
    for (auto _ : etat) {
        cv::resize(source, reduite, cv::Size(L / reduc, H / reduc), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(reduite.data);
    }
}
} // namespace

BENCHMARK(Decodage)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(DecodageReduction)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(Reduction)->Args({2, 0})->Args({2, 1})->Args({8, 0})->Args({8, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(ReductionInterAreaOpenCV)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const std::string reference = "Decodage/iterations:6";
    std::vector<TRatio> ratios;
    for (const std::string f : {"2", "8"}) {
        ratios.push_back({"DecodageReduction/" + f + "/iterations:6", reference,
                          "Réduction par " + f + " au décodage / décodage entier"});
        // The resampling costs a few hundredths of the decoding: the decoding over it reads better.
        ratios.push_back(
            {reference, "Reduction/" + f + "/0", "Décodage entier / rééchantillonnage par " + f});
        ratios.push_back(
            {reference, "Reduction/" + f + "/1", "Décodage entier / rééchantillonnage portable par " + f});
        ratios.push_back(
            {reference, "ReductionInterAreaOpenCV/" + f, "Décodage entier / INTER_AREA d'OpenCV par " + f});
    }
    return LanceEtVerifie(argc, argv, ratios);
}

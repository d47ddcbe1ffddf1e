// Image service costs: the translational offset (our own coarse-to-fine search) for
// screen-sized images, and one text recognition of a short line (dominated by loading
// Tesseract's language data, which every call does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "ZembKit/core/Vision/ZembVisionServices.hpp"

namespace {

// Blocky random texture, sampled with its origin moved by (shiftX, shiftY).
ZembImage texture(int width, int height, int shiftX, int shiftY) {
    std::mt19937 random(7);
    const int cell = 6;
    const int columns = (width + 400) / cell + 2;
    const int rows = (height + 400) / cell + 2;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(columns * rows));
    for (auto& value : cells)
        value = static_cast<std::uint8_t>(random() & 0xff);
    ZembImage image{width, height, 4, {}};
    image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int cx = (x - shiftX + 200) / cell, cy = (y - shiftY + 200) / cell;
            std::uint8_t value = cells[static_cast<std::size_t>(cy * columns + cx)];
            image.pixels.insert(image.pixels.end(), {value, value, value, 255});
        }
    }
    return image;
}

void BM_TranslationalOffset(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const ZembImage from = texture(width, height, 0, 0);
    const ZembImage to = texture(width, height, 37, -23);
    for (auto _ : state) {
        ZembVector offset = ZembVisionServices::translationalOffset(from, to);
        benchmark::DoNotOptimize(offset);
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}
BENCHMARK(BM_TranslationalOffset)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_RecognizeTextBlank(benchmark::State& state) {
    const ZembImage blank{400, 100, 1, std::vector<std::uint8_t>(400 * 100, 255)};
    for (auto _ : state) {
        ZembOCRResult result = ZembVisionServices::recognizeText(blank, {}, state.range(0) != 0);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(state.range(0) != 0 ? "accurate" : "fast");
}
BENCHMARK(BM_RecognizeTextBlank)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

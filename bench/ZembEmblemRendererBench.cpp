#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "ZembKit/ui/Emblem/ZembEmblemRenderer.hpp"

namespace {

// QPainter on images needs no display, but fonts and screens want an application.
QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "ZembEmblemRendererBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);  // lives until exit
    return *app;
}

// Drawing the emblem afresh: the vector work a cache miss costs.
void uncachedEmblem64(benchmark::State& state) {
    application();
    for (auto _ : state) {
        QImage bitmap = ZembEmblemRenderer::makeBitmap(ZembAppIdentity::zembDNS, 64);
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(uncachedEmblem64);

// A view asking again for an image it has had before.
void cachedEmblem64(benchmark::State& state) {
    application();
    ZembEmblemRenderer::image(ZembAppIdentity::zembDNS, 32, 2, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZembEmblemRenderer::image(ZembAppIdentity::zembDNS, 32, 2, false));
}
BENCHMARK(cachedEmblem64);

}  // namespace

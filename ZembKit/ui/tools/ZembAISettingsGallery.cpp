// The AI settings card for review.
//   ZembAISettingsGallery --out DIR        one PNG per named state.
//   ZembAISettingsGallery --interactive    the card in a window over the real catalog and
//                                          credits stores and the tests' fake servers; every
//                                          change of the setting printed as JSON on stdout.
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::fprintf(stderr, "usage: ZembAISettingsGallery --out DIR | --interactive\n");
    return 2;
}

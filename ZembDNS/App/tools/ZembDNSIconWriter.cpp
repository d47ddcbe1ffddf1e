// Writes the application icon, rendered from the kit's ZembDNS emblem, as
// <folder>/<size>x<size>/apps/ruv.idazezodu.zembdns.png for each hicolor size.
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "ZembKit/ui/Emblem/ZembEmblemRenderer.hpp"

// Renders the emblem at each size in the list and writes it below the folder given as the only
// argument. The first size that cannot be rendered or written ends the run with 1, and the files
// written before it stay. A wrong argument count returns 2 before anything is drawn.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <hicolor folder>\n", argv[0]);
        return 2;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        const auto png = ZembEmblemRenderer::pngData(ZembAppIdentity::zembDNS, size);
        QFile file(folder + "/ruv.idazezodu.zembdns.png");
        if (!png || !QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(*png) != png->size()) {
            std::fprintf(stderr, "cannot write the %dpx icon into %s\n", size, qPrintable(folder));
            return 1;
        }
    }
    return 0;
}

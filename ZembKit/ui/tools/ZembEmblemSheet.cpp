// Writes one PNG with all 79 product emblems at 64 and 16 pixels, each labelled with its
// name, plus the brand mark, for reviewing the artwork by eye.
// Usage: QT_QPA_PLATFORM=offscreen ZembEmblemSheet out.png

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/ui/Emblem/ZembBrandMark.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemRenderer.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Counted after QApplication is built, because it removes the options Qt itself understands
    // from argc.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    constexpr int columns = 8, cellWidth = 132, cellHeight = 112, margin = 24, header = 110;
    // Rounds up so a partly filled last row still gets its space: 79 products in 8 columns give
    // (79 + 7) / 8 = 10 rows, and a sheet of 1104 by 1254 pixels.
    const int rows = (ZembAppIdentity::caseCount + columns - 1) / columns;
    QImage sheet(margin * 2 + columns * cellWidth, header + rows * cellHeight + margin, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    // A new QImage has undefined pixels, so the ground must cover the whole sheet before anything
    // else is drawn.
    ZembGroundBackground::paint(painter, QRectF(sheet.rect()), ZembProductPalette::deepIndigo);

    // The brand mark: the maker's logo and this program's mark, which is the logo too.
    ZembBrandMark::paintLogo(painter, QRectF(margin, 20, 64, 64));
    ZembBrandMark::paintLogo(painter, QRectF(margin + 76, 44, 32, 32));
    ZembBrandMark::paintLogo(painter, QRectF(margin + 120, 60, 16, 16));
    painter.setPen(ZembGlassTokens::textPrimary());
    painter.setFont(ZembTextStyle::font(ZembTextStyle::title2, QFont::DemiBold));
    painter.drawText(QRectF(margin + 150, 24, 600, 30), Qt::AlignLeft | Qt::AlignVCenter, "Suite emblems");
    painter.setPen(ZembGlassTokens::textSecondary());
    painter.setFont(ZembTextStyle::font(ZembTextStyle::callout));
    painter.drawText(QRectF(margin + 150, 54, 700, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     "White glass at 64 px and 16 px; the maker's logo at 64, 32 and 16 points.");

    painter.setFont(ZembTextStyle::font(ZembTextStyle::caption));
    for (ZembAppIdentity product : ZembAppIdentity::allCases()) {
        // The position follows from the enum value, not from the loop's order, so the values must
        // run from 0 without gaps to stay on the sheet. Product 10 lands in column 2, row 1, at x
        // = 24 + 2 * 132 = 288 and y = 110 + 112 = 222.
        const int index = static_cast<int>(static_cast<ZembAppIdentity::Value>(product));
        const QPointF cell(margin + (index % columns) * cellWidth, header + (index / columns) * cellHeight);
        const auto large = ZembEmblemRenderer::pngData(product, 64);
        const auto small = ZembEmblemRenderer::pngData(product, 16);
        // Both start as null images. If the renderer gives no data, nothing is drawn, but the
        // label still appears and shows which emblem is absent.
        QImage large64, small16;
        if (large)
            large64.loadFromData(*large, "PNG");
        if (small)
            small16.loadFromData(*small, "PNG");
        painter.drawImage(cell + QPointF(18, 4), large64);
        // The offsets line up the centres: 4 + 32 and 28 + 8 both lie 36 pixels below the cell's
        // top.
        painter.drawImage(cell + QPointF(92, 28), small16);
        painter.setPen(ZembGlassTokens::textSecondary());
        painter.drawText(QRectF(cell.x(), cell.y() + 72, cellWidth - 8, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::number(index) + "  " +
                             QString::fromUtf8(product.caseName().data(), static_cast<int>(product.caseName().size())));
    }
    // Ends painting before the image is written out.
    painter.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

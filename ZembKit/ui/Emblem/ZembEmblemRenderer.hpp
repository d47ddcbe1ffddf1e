#pragma once

#include <QByteArray>
#include <QImage>
#include <memory>
#include <optional>
#include <string>

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemTone.hpp"

class QPainter;

// A rendered emblem: a square bitmap whose device pixel ratio makes it `pointSize` points
// wide, and whether it is meant as a template (drawn in the view's own colour).
struct ZembEmblemImage {
    QImage image;
    qreal pointSize = 0;
    bool isTemplate = false;
};

// Picks a product's artwork, draws it into any painter, and renders cached bitmaps.
class ZembEmblemRenderer {
public:
    // Draws the emblem into a painter that already maps the 100-unit grid. False, drawing
    // nothing, for a value that is no product. Cut-outs remove whatever lies beneath.
    static bool drawFlatEmblem(ZembAppIdentity app, QPainter& painter, const ZembEmblemTone& tone);

    // The white-glass emblem at a point size (at least 10) and scale (1 to 3), at least
    // 16 pixels and at most maxPixelSize; cached (256 images, least recently used out).
    static std::shared_ptr<const ZembEmblemImage> image(ZembAppIdentity app, qreal pointSize, qreal scale,
                                                        bool asTemplate);
    // The pixel size image() draws for a request.
    static int pixelSize(qreal pointSize, qreal scale);
    // "zembdns_56_glass": the product, the pixel size and the kind. The cache also keys by
    // the point size, so two requests of one pixel size keep their own point sizes.
    static std::string cacheKey(ZembAppIdentity app, int pixelSize, bool asTemplate);

    // PNG bytes of the emblem at exactly this pixel size; nothing for a size it cannot draw.
    static std::optional<QByteArray> pngData(ZembAppIdentity app, int pixelSize);

    // Maps the 100-unit grid onto an n-pixel square: its 60-unit content box fills 88 %.
    static void mapGrid(QPainter& painter, qreal pixelSize);
    // A fresh white-glass bitmap, past the cache; null when it cannot be allocated.
    static QImage makeBitmap(ZembAppIdentity app, int pixelSize);

    static constexpr int cacheCapacity = 256;
    static constexpr int maxPixelSize = 4096;
};

/*
 * Turns a product identity into an emblem, either straight into a caller's painter or as a
 * white-glass bitmap. A cached request first settles point and pixel size, builds a key from them,
 * and renders only on a miss: a transparent square, the grid transform, then the artwork. Artwork
 * is sought in the productivity family, then the media switch, then the system and network family.
 * PNG export takes the same rendering path but skips the cache. The cache is the one piece of
 * shared state and locks itself; rendering happens outside its lock.
 */
#include "ZembKit/ui/Emblem/ZembEmblemRenderer.hpp"

#include <QBuffer>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>

#include "ZembKit/ui/Emblem/ZembEmblemArtworkMedia.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemArtworkProductivity.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemArtworkSystemNet.hpp"
#include "ZembKit/ui/Emblem/ZembFlatDraw.hpp"

namespace {

using Image = std::shared_ptr<const ZembEmblemImage>;

// Least recently used images out first, under one lock; readers may be on any thread.
class EmblemCache {
public:
    // A hit also counts as a use. The caller receives its own shared pointer, so an image evicted
    // later stays alive while someone holds it.
    Image find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end())
            return nullptr;
        // Splicing relinks the node without copying it, so the iterator kept in the index stays
        // valid.
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }

    void store(const std::string& key, Image image) {
        std::lock_guard lock(mutex_);
        // Two threads can miss the same key and both render it. The second then replaces the
        // first's image here, which avoids a duplicate list node.
        if (auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::move(image);
            order_.splice(order_.begin(), order_, found->second);
            return;
        }
        order_.emplace_front(key, std::move(image));
        index_[key] = order_.begin();
        while (order_.size() > ZembEmblemRenderer::cacheCapacity) {
            // The index entry goes first, because its key is read from the list node that the next
            // line destroys.
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

private:
    std::mutex mutex_;
    // Most recently used at the front. Each node repeats its key so that eviction can find the
    // index entry.
    std::list<std::pair<std::string, Image>> order_;
    // Points into the list; both containers change together under the lock and hold the same keys.
    std::unordered_map<std::string, std::list<std::pair<std::string, Image>>::iterator> index_;
};

// Built on first use; the language makes that initialisation thread-safe.
EmblemCache& cache() {
    static EmblemCache shared;
    return shared;
}

void drawStudio(QPainter& painter, const ZembEmblemTone& tone) {
    using namespace ZembFlatDraw;
    displayFrame(painter, tone);
    fill(painter, polygon({{44, 36.5}, {60, 44.5}, {44, 52.5}}), tone.primary());
    fill(painter, ellipse(27.8, 30.3, 6.4, 6.4), tone.accent());
}

// The finite test comes first because std::max would pass a NaN through. NaN and both infinities
// give 10, as does anything smaller.
qreal clampedPointSize(qreal pointSize) { return std::isfinite(pointSize) ? std::max(pointSize, qreal(10)) : 10; }

}  // namespace

bool ZembEmblemRenderer::drawFlatEmblem(ZembAppIdentity app, QPainter& painter, const ZembEmblemTone& tone) {
    // Each family reports whether it drew, so the search ends at the first match and nothing is
    // painted twice.
    if (ZembEmblemArtworkProductivity::draw(app, painter, tone))
        return true;
    using Id = ZembAppIdentity;
    using namespace ZembEmblemArtworkMedia;
    switch (static_cast<Id::Value>(app)) {
    case Id::zembView: drawZembView(painter, tone); return true;
    case Id::zembShot: drawZembShot(painter, tone); return true;
    case Id::zembCam: drawZembCam(painter, tone); return true;
    case Id::zembStudio: drawStudio(painter, tone); return true;
    case Id::zembCut: drawZembCut(painter, tone); return true;
    case Id::zembPlay: drawZembPlay(painter, tone); return true;
    case Id::zembConvert: drawZembConvert(painter, tone); return true;
    case Id::zembPDF: drawZembPDF(painter, tone); return true;
    case Id::zembRead: drawZembRead(painter, tone); return true;
    case Id::zembMixer: drawZembMixer(painter, tone); return true;
    case Id::zembMusic: drawZembMusic(painter, tone); return true;
    case Id::zembVoice: drawZembVoice(painter, tone); return true;
    case Id::zembWave: drawZembWave(painter, tone); return true;
    case Id::zembCanvas: drawZembCanvas(painter, tone); return true;
    case Id::zembDesign: drawZembDesign(painter, tone); return true;
    case Id::zembPhoto: drawZembPhoto(painter, tone); return true;
    case Id::zembGameStudio: drawZembGameStudio(painter, tone); return true;
    case Id::zembTV: drawZembTV(painter, tone); return true;
    default: break;
    }
    return ZembEmblemArtworkSystemNet::draw(app, painter, tone);
}

void ZembEmblemRenderer::mapGrid(QPainter& painter, qreal pixelSize) {
    const qreal scale = pixelSize * 0.88 / 60;
    // Painter transforms apply to points in reverse order: the grid centre (50, 50) moves to the
    // origin, is scaled, then lands mid-square. For 100 pixels the scale is 1.4667, so grid 20 to
    // 80 maps to 6 to 94.
    painter.translate(pixelSize / 2, pixelSize / 2);
    painter.scale(scale, scale);
    painter.translate(-50, -50);
}

QImage ZembEmblemRenderer::makeBitmap(ZembAppIdentity app, int pixelSize) {
    QImage bitmap(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return bitmap;
    // A new QImage holds undefined pixels, and the cut-outs need real transparency to work on.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    mapGrid(painter, pixelSize);
    // The result is ignored, so an identity without artwork yields a fully transparent bitmap.
    drawFlatEmblem(app, painter, ZembEmblemTone::whiteGlass());
    return bitmap;
}

int ZembEmblemRenderer::pixelSize(qreal pointSize, qreal scale) {
    const qreal points = clampedPointSize(pointSize);
    // NaN is tested separately since clamp cannot order it. Infinities do clamp, to 3 or 1.
    const qreal factor = std::isnan(scale) ? 3 : std::clamp(scale, qreal(1), qreal(3));
    // Halves away from zero; the cap keeps an absurd request from allocating gigabytes.
    const qreal pixels = std::round(points * factor);
    // Clamping before the cast keeps the value within int range. A request of 5 points at scale
    // 0.5 becomes 10 x 1 = 10, raised to 16 pixels.
    return static_cast<int>(std::clamp(pixels, qreal(16), qreal(maxPixelSize)));
}

std::string ZembEmblemRenderer::cacheKey(ZembAppIdentity app, int pixelSize, bool asTemplate) {
    return std::string(app.rawValue()) + "_" + std::to_string(pixelSize) + "_" + (asTemplate ? "tpl" : "glass");
}

std::shared_ptr<const ZembEmblemImage> ZembEmblemRenderer::image(ZembAppIdentity app, qreal pointSize, qreal scale,
                                                                  bool asTemplate) {
    const qreal points = clampedPointSize(pointSize);
    const int pixels = pixelSize(pointSize, scale);
    // The point size is part of the key: the same pixels at another point size are another image.
    const std::string key = cacheKey(app, pixels, asTemplate) + "@" + QByteArray::number(points, 'g', 17).toStdString();
    if (Image cached = cache().find(key))
        return cached;
    auto made = std::make_shared<ZembEmblemImage>();
    made->image = makeBitmap(app, pixels);
    // Uses the final pixel count, not the requested scale: 10 points at scale 1 gives 16 pixels
    // and a ratio of 1.6, so the image still measures 10 points.
    made->image.setDevicePixelRatio(pixels / points);
    made->pointSize = points;
    made->isTemplate = asTemplate;
    cache().store(key, made);
    return made;
}

std::optional<QByteArray> ZembEmblemRenderer::pngData(ZembAppIdentity app, int pixelSize) {
    // Unlike image(), this rejects sizes out of range instead of clamping them, and has no floor
    // of 16.
    if (pixelSize <= 0 || pixelSize > maxPixelSize)
        return std::nullopt;
    const QImage bitmap = makeBitmap(app, pixelSize);
    if (bitmap.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

#pragma once

// What Qt really draws of a widget's texts: each run of text its painting hands the paint
// engine (a label's line, a run of one direction inside it, a delegate's text), with where it
// stands, read by rendering the widget onto a device that records instead of drawing.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <vector>

struct DrawnText {
    QString text;
    QPointF at;  // the run's left end on its baseline, in the rendered widget's coordinates
    qreal width = 0;
    const QWidget* widget = nullptr;  // who drew it (with `eachWidget`)
    bool rightToLeft = false;  // drawn as a right-to-left run: brackets mirrored
};

class DrawnTextRecorder final : public QPaintDevice {
public:
    explicit DrawnTextRecorder(QSize size) : size_(size), engine_(*this) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<DrawnText> texts;
    const QWidget* current = nullptr;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(DrawnTextRecorder& device)
            : QPaintEngine(QPaintEngine::AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyTransform)
                transform_ = state.transform();
        }
        // Shapes and images are not read: everything else Qt draws comes down to these.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            // Marks and isolates are drawn as runs of their own, of no width: not text one reads.
            const QString text = item.text();
            if (std::any_of(text.begin(), text.end(),
                            [](QChar c) { return !c.isSpace() && c.category() != QChar::Other_Format; }))
                device_.texts.push_back({item.text(), transform_.map(p), item.width(), device_.current,
                                         item.renderFlags().testFlag(QTextItem::RightToLeft)});
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        DrawnTextRecorder& device_;
        QTransform transform_;
    };
    QSize size_;
    mutable Engine engine_;
};

// Every run of text `widget` and its children draw, in `widget`'s coordinates.
inline std::vector<DrawnText> drawnTexts(QWidget& widget) {
    DrawnTextRecorder recorder(widget.size().expandedTo(QSize(1, 1)));
    recorder.current = &widget;
    widget.render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    return std::move(recorder.texts);
}

// The same, widget by widget (each drawn alone, so that each run names the widget that drew
// it), over `root` and every visible widget inside it.
inline std::vector<DrawnText> drawnTextsByWidget(QWidget& root) {
    std::vector<DrawnText> all;
    QList<QWidget*> widgets{&root};
    widgets += root.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&root) && widget != &root)
            continue;
        DrawnTextRecorder recorder(widget->size().expandedTo(QSize(1, 1)));
        recorder.current = widget;
        widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
        for (DrawnText& text : recorder.texts)
            all.push_back(std::move(text));
    }
    return all;
}

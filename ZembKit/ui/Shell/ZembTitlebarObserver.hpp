#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ZembKit/ui/Shell/ZembUnifiedTitlebarMetrics.hpp"

// Re-measures a window's buttons whenever the window resizes or enters or leaves full
// screen, and reports metrics only when a field changed.
class ZembTitlebarObserver : public QObject {
    Q_OBJECT

public:
    explicit ZembTitlebarObserver(QObject* parent = nullptr);
    ~ZembTitlebarObserver() override;

    ZembUnifiedTitlebarMode mode = ZembUnifiedTitlebarMode::unifiedHeader;
    double fullscreenLeading = ZembUnifiedTitlebarMetrics::fullscreenLeadingMargin;
    double trafficLightGap = ZembUnifiedTitlebarMetrics::trafficLightGap;
    std::function<void(const ZembUnifiedTitlebarMetrics&)> onMetricsChange;

    // Starts observing a window (configuring it), re-reports for the same one, or stops
    // observing when given none. Reports at once and once more from the event loop.
    void attach(QWidget* window);
    void reportCurrentMetrics();
    void clearObservers();
    // Re-attaches whenever `content` moves into another window.
    void followWindowOf(QWidget* content);

    QWidget* observedWindow() const { return observedWindow_; }
    const std::optional<ZembUnifiedTitlebarMetrics>& lastReported() const { return lastReported_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> observedWindow_;
    QPointer<QWidget> content_;
    std::optional<ZembUnifiedTitlebarMetrics> lastReported_;
};

// The metrics of one window, published to the widgets below the root that carries it:
// a header bar or sidebar finds the nearest store among its ancestors, and reads the
// initial metrics where there is none.
class ZembTitlebarMetricsStore : public QObject {
    Q_OBJECT

public:
    explicit ZembTitlebarMetricsStore(QObject* parent = nullptr);

    const ZembUnifiedTitlebarMetrics& metrics() const { return metrics_; }
    // Publishes only a value that differs from the current one.
    void setMetrics(const ZembUnifiedTitlebarMetrics& metrics);

    static ZembTitlebarMetricsStore* nearest(const QWidget* widget);

signals:
    void metricsChanged(const ZembUnifiedTitlebarMetrics& metrics);

private:
    ZembUnifiedTitlebarMetrics metrics_ = ZembUnifiedTitlebarMetrics::initial();
};

// Hands a widget the metrics of the nearest store above it, now and whenever they change
// or the widget moves to another parent.
class ZembTitlebarMetricsFollower : public QObject {
    Q_OBJECT

public:
    ZembTitlebarMetricsFollower(QWidget* widget, std::function<void(const ZembUnifiedTitlebarMetrics&)> apply);

    ZembUnifiedTitlebarMetrics current() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resolve();

    QWidget* widget_;
    std::function<void(const ZembUnifiedTitlebarMetrics&)> apply_;
    QPointer<ZembTitlebarMetricsStore> store_;
    QMetaObject::Connection connection_;
};

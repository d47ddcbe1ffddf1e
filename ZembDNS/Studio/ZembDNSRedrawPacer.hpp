#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Runs a redraw on a later turn of the event loop, at most once per interval however
// often it is asked for: under a flood of queries a view shows the newest state some
// thirty times a second instead of once per batch.
class ZembDNSRedrawPacer final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultInterval{33};

    ZembDNSRedrawPacer(std::function<void()> redraw, QObject* parent,
                       std::chrono::milliseconds interval = defaultInterval);

    // The redraw runs on the next turn, or once the interval since the last one has passed.
    void request();
    bool isPending() const { return timer_.isActive(); }

private:
    void run();

    std::function<void()> redraw_;
    std::chrono::milliseconds interval_;
    QTimer timer_;
    std::chrono::steady_clock::time_point last_{};
};

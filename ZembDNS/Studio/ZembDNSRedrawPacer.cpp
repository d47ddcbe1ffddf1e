/*
 * Folds repeated requests into one pending single-shot timer, whose timeout notes the time and
 * calls the redraw; requests made meanwhile are covered by that run.
 */
#include "ZembDNS/Studio/ZembDNSRedrawPacer.hpp"

ZembDNSRedrawPacer::ZembDNSRedrawPacer(std::function<void()> redraw, QObject* parent,
                                       std::chrono::milliseconds interval)
    : QObject(parent), redraw_(std::move(redraw)), interval_(interval) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ZembDNSRedrawPacer::run);
}

void ZembDNSRedrawPacer::request() {
    if (timer_.isActive())
        return;
    const auto since = std::chrono::steady_clock::now() - last_;
    // Rounded up, so the rest of the interval is never cut short: 20.4 ms after the last run, 12.6
    // of 33 ms remain and the timer gets 13.
    timer_.start(since >= interval_ ? std::chrono::milliseconds(0)
                                    : std::chrono::ceil<std::chrono::milliseconds>(interval_ - since));
}

void ZembDNSRedrawPacer::run() {
    last_ = std::chrono::steady_clock::now();
    redraw_();
}

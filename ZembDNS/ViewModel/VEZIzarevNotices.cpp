/*
 * Keeps one timed toast and a list of standing notices, and reports each change as a Qt signal
 * followed by the owner's callback. A toast ends by its single-shot timer or gives way to the next
 * one; standing notices are keyed by id and have no timer.
 */
#include "ZembDNS/ViewModel/VEZIzarevNotices.hpp"

#include <algorithm>
#include <utility>

VEZIzarevNotices::VEZIzarevNotices(std::function<void()> published, QObject* parent)
    : QObject(parent), published_(std::move(published)) {
    clearTimer_.setSingleShot(true);
    clearTimer_.setTimerType(Qt::PreciseTimer);  // never before the full duration
    connect(&clearTimer_, &QTimer::timeout, this, [this] {
        toastMessage_.reset();
        publish();
    });
}

void VEZIzarevNotices::showToast(std::string message, bool isError) {
    // Stopped before publishing and started after it, so the full 3200 ms count from when
    // listeners have heard of the toast.
    clearTimer_.stop();
    toastMessage_ = std::move(message);
    toastIsError_ = isError;
    publish();
    clearTimer_.start(toastDuration);
}

void VEZIzarevNotices::showStanding(Standing notice) {
    const auto same = std::find_if(standing_.begin(), standing_.end(),
                                   [&](const Standing& shown) { return shown.id == notice.id; });
    // A repeated id keeps its place in the list; a new id goes to the end.
    if (same != standing_.end())
        *same = std::move(notice);
    else
        standing_.push_back(std::move(notice));
    emit standingChanged();
    if (published_)
        published_();
}

void VEZIzarevNotices::clearStanding(std::string_view id) {
    if (std::erase_if(standing_, [&](const Standing& shown) { return shown.id == id; }) == 0)
        return;
    emit standingChanged();
    if (published_)
        published_();
}

void VEZIzarevNotices::publish() {
    emit toastChanged();
    if (published_)
        published_();
}

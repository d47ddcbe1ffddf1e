#include "ZembDNS/ViewModel/VEZIzarevNotices.hpp"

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
    clearTimer_.stop();
    toastMessage_ = std::move(message);
    toastIsError_ = isError;
    publish();
    clearTimer_.start(toastDuration);
}

void VEZIzarevNotices::publish() {
    emit toastChanged();
    if (published_)
        published_();
}

#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

// The view model's notices: the one toast the studio shows over everything. A newer toast
// replaces the current one at once; each stays for toastDuration.
class VEZIzarevNotices final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY toastChanged)

public:
    static constexpr std::chrono::milliseconds toastDuration{3200};

    // `published` runs after every change, once its signal went out (the root's changed()).
    explicit VEZIzarevNotices(std::function<void()> published, QObject* parent = nullptr);

    const std::optional<std::string>& toastMessage() const { return toastMessage_; }
    bool toastIsError() const { return toastIsError_; }
    void showToast(std::string message, bool isError);
    // At shutdown: the current toast stays, nothing clears it any more.
    void stop() { clearTimer_.stop(); }

signals:
    void toastChanged();  // toastMessage, toastIsError

private:
    void publish();

    std::function<void()> published_;
    std::optional<std::string> toastMessage_;
    bool toastIsError_ = false;
    QTimer clearTimer_;
};

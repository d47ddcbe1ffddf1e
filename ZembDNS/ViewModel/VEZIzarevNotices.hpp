#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The view model's notices: the one toast the studio shows over everything, and the
// standing notices it shows above the tab. A newer toast replaces the current one at once;
// each stays for toastDuration. A standing notice stays until its cause is gone, or until
// the user closes it: what a toast would lose to the next one.
class VEZIzarevNotices final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY toastChanged)

public:
    static constexpr std::chrono::milliseconds toastDuration{3200};

    // A button of a standing notice: what the user may do about its cause.
    struct Action {
        std::string id;
        std::function<std::string(ZembLanguage)> title;
        std::function<void()> run;
    };
    struct Standing {
        std::string id;  // one notice per id: a newer one of the same id replaces it
        std::function<std::string(ZembLanguage)> text;  // in the language asked for
        bool closable = false;  // the user closes it; otherwise it goes with its cause
        std::vector<Action> actions = {};
    };

    // `published` runs after every change, once its signal went out (the root's changed()).
    explicit VEZIzarevNotices(std::function<void()> published, QObject* parent = nullptr);

    const std::optional<std::string>& toastMessage() const { return toastMessage_; }
    bool toastIsError() const { return toastIsError_; }
    void showToast(std::string message, bool isError);
    // At shutdown: the current toast stays, nothing clears it any more.
    void stop() { clearTimer_.stop(); }

    // Oldest first.
    const std::vector<Standing>& standing() const { return standing_; }
    void showStanding(Standing notice);
    void clearStanding(std::string_view id);

signals:
    void toastChanged();  // toastMessage, toastIsError
    void standingChanged();

private:
    void publish();

    std::function<void()> published_;
    std::vector<Standing> standing_;
    std::optional<std::string> toastMessage_;
    bool toastIsError_ = false;
    QTimer clearTimer_;
};

#pragma once

#include <QObject>
#include <functional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// Whether the stored interface-language preference follows the system, as one language
// control last saw it. Set by a choice in that control and re-read each time the
// control comes on screen or its host hands it a language (a choice in another control);
// never by watching the preference. Main thread only.
class ZembLanguagePickerState : public QObject {
    Q_OBJECT

public:
    explicit ZembLanguagePickerState(QObject* parent = nullptr);

    bool isFollowingSystem() const { return isFollowingSystem_; }
    void setFollowingSystem(bool following);
    // Re-reads the stored preference; an unchanged flag emits nothing.
    void syncFromDefaults();

signals:
    void followingSystemChanged(bool following);

private:
    bool isFollowingSystem_;
};

// A two-way binding to the host's language: read it, write a choice into it.
struct ZembLanguageBinding {
    std::function<ZembLanguage()> get;
    std::function<void(ZembLanguage)> set;
};

#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"

// The UI state of a credits view that redraws when the interface language changes: every
// language change bumps languageRevision once, a turn of the event loop later, never
// inside the code that posted the change. Its registration ends with it, and a bump still
// pending when it goes does nothing.
class ZembLanguageAwareUIState : public QObject {
    Q_OBJECT

public:
    explicit ZembLanguageAwareUIState(QObject* parent = nullptr);
    ~ZembLanguageAwareUIState() override;

    std::int64_t languageRevision() const { return languageRevision_; }

    // The language a view shows: its override, else the current one. Views call it again
    // on every languageRevisionChanged.
    ZembLanguage displayLanguage(std::optional<ZembLanguage> languageOverride) const;

signals:
    void languageRevisionChanged(std::int64_t revision);

private:
    std::int64_t languageRevision_ = 0;
    ZembNotificationCenter::Token observer_ = 0;
};

// The views' text rule: the call site's English and Turkish, resolved without a key in the
// display language.
QString zembCreditsText(std::string_view en, std::string_view tr, ZembLanguage language);

#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

class QAbstractButton;
class ZembFeedbackButton;
class ZembVersionAndLogsView;

// Whether the version sheet is up.
class ZembVersionSheetState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isPresented() const { return isPresented_; }
    void setPresented(bool presented);

signals:
    void presentedChanged(bool presented);

private:
    bool isPresented_ = false;
};

// A compact version badge for window headers: a click opens the version-and-logs viewer
// in a modal sheet (a new viewer each time, closed by its button, Escape or the window
// system); an optional feedback button follows the badge.
class ZembVersionBadgeButton : public QWidget {
    Q_OBJECT

public:
    // Without a logger, the application's shared logger.
    ZembVersionBadgeButton(std::string appName, ZembAppVersion version, std::shared_ptr<ZembAppLogger> logger,
                           ZembProductPalette palette, ZembLanguage language, bool showBuild, bool showFeedbackButton,
                           QWidget* parent = nullptr);

    ZembVersionSheetState& sheetState() { return *sheetState_; }
    ZembLanguage language() const { return language_; }
    // The host passes a new interface language back: the tooltip, the feedback chip and
    // an open sheet follow it.
    void setLanguage(ZembLanguage language);
    QAbstractButton* badgeButton() const { return badge_; }
    // The open sheet and its viewer; none while closed.
    QDialog* sheet() const { return sheet_; }
    ZembVersionAndLogsView* sheetView() const;

    // "Version v1.2.0 (45) — Click to view Release History & Logs", build always included.
    static QString tooltipText(const ZembAppVersion& version, ZembLanguage language);

    static constexpr int sheetMinimumWidth = 720;
    static constexpr int sheetMinimumHeight = 560;

private:
    void present(bool presented);

    std::string appName_;
    ZembAppVersion version_;
    std::shared_ptr<ZembAppLogger> logger_;
    ZembProductPalette palette_;
    ZembLanguage language_;
    ZembVersionSheetState* sheetState_;
    QAbstractButton* badge_;
    ZembFeedbackButton* feedback_ = nullptr;
    QPointer<QDialog> sheet_;
};

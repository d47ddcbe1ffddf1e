#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <optional>
#include <string>

#include "ZembKit/core/Feedback/ZembFeedbackKind.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

enum class ZembFeedbackButtonStyle { compactIcon, labeledPill };

// The invitation to give feedback that headers and cards carry: a small icon chip or a
// labelled glass pill (a ZembGlassButton). A click opens the web feedback form in the
// browser (ZembFeedbackService::openInBrowser) with the button's values; nothing else is
// kept. Keeps its ideal size.
class ZembFeedbackButton : public QWidget {
    Q_OBJECT

public:
    ZembFeedbackButton(std::string appName, ZembAppVersion version, ZembFeedbackKind kind, ZembLanguage language,
                       ZembFeedbackButtonStyle style, std::optional<std::string> baseURL, QWidget* parent = nullptr);

    const std::string& appName() const { return appName_; }
    const ZembAppVersion& version() const { return version_; }
    ZembFeedbackKind kind() const { return kind_; }
    ZembLanguage language() const { return language_; }
    ZembFeedbackButtonStyle style() const { return style_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }
    // The host passes a new interface language back; the texts follow it.
    void setLanguage(ZembLanguage language);

    // The clickable part (the chip, or the glass pill).
    QAbstractButton* button() const { return button_; }

    static constexpr const char* symbolName = "bubble.left.and.exclamationmark.bubble.right";
    // "Listening to you — Report a bug or share an idea", and the pill's title.
    static QString tooltipText(ZembLanguage language);
    static QString titleText(ZembLanguage language);

private:
    void applyTexts();

    std::string appName_;
    ZembAppVersion version_;
    ZembFeedbackKind kind_;
    ZembLanguage language_;
    ZembFeedbackButtonStyle style_;
    std::optional<std::string> baseURL_;
    QAbstractButton* button_ = nullptr;
};

// The compact look: the symbol at 10 points semibold in textSecondary, padded 6.5 × 3,
// on a surface2 capsule outlined inside with borderSubtle.
class ZembFeedbackChip : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZembFeedbackChip(QWidget* parent = nullptr);

    static constexpr qreal symbolPoints = 10;
    static constexpr qreal horizontalPadding = 6.5;
    static constexpr qreal verticalPadding = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    qreal symbolSide() const;
};

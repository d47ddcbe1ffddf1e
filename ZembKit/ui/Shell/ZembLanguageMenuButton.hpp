#pragma once

#include <QAbstractButton>
#include <functional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/ui/Shell/ZembLanguagePickerState.hpp"

class QMenu;

// A compact pill for window headers: a globe and the language's short code ("DE",
// "PT", "ZH-TW"). Clicking opens the same entries as the picker; the chosen one carries
// the check mark. The host passes its new language back with setLanguage().
class ZembLanguageMenuButton : public QAbstractButton {
    Q_OBJECT

public:
    ZembLanguageMenuButton(ZembLanguage language, std::function<void(ZembLanguage)> onSelect,
                           QWidget* parent = nullptr);
    explicit ZembLanguageMenuButton(ZembLanguageBinding selection, QWidget* parent = nullptr);

    ZembLanguage language() const { return language_; }
    // The host's language, as it shows it now; re-reads whether the system is followed.
    void setLanguage(ZembLanguage language);
    QString shortCode() const;

    // The entries, rebuilt every time the menu opens.
    QMenu* menu() const { return menu_; }
    ZembLanguagePickerState& state() { return state_; }

    // The system entry, then each language in list order.
    void chooseSystem();
    void chooseLanguage(ZembLanguage language);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal fontPoints = 11;
    static constexpr qreal spacing = 4;
    static constexpr qreal horizontalPadding = 8;
    static constexpr qreal verticalPadding = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void renderMenu();
    void applyLanguage();

    ZembLanguage language_;
    std::function<void(ZembLanguage)> onSelect_;
    ZembLanguagePickerState state_;
    QMenu* menu_;
};

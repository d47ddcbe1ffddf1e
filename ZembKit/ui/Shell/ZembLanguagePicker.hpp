#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Localization/ZembLanguageSelection.hpp"
#include "ZembKit/ui/Shell/ZembLanguagePickerState.hpp"

class QComboBox;
class QLabel;

// A settings-page picker of the interface language: the system entry, a divider, then
// every language by English name. A choice is stored through ZembLanguage and handed to
// the host, which passes the new language back with setLanguage().
class ZembLanguagePicker : public QWidget {
    Q_OBJECT

public:
    // A missing title becomes "Language" / "Dil" in the given language.
    ZembLanguagePicker(std::optional<QString> title, ZembLanguage language, bool showTitle,
                       std::function<void(ZembLanguage)> onSelect, QWidget* parent = nullptr);
    ZembLanguagePicker(std::optional<QString> title, ZembLanguageBinding selection, bool showTitle,
                       QWidget* parent = nullptr);

    static constexpr int minimumUntitledWidth = 190;
    static constexpr int maximumUntitledWidth = 260;

    const QString& title() const { return title_; }
    ZembLanguage language() const { return language_; }
    bool showTitle() const { return showTitle_; }
    // The host's language, as it shows it now; re-reads whether the system is followed.
    void setLanguage(ZembLanguage language);

    QString systemMenuLabel() const;
    // The entry shown as chosen, and the write a choice makes.
    ZembLanguageSelection selection() const;
    void select(const ZembLanguageSelection& selection);

    QComboBox* comboBox() const { return combo_; }
    QLabel* titleLabel() const { return label_; }
    ZembLanguagePickerState& state() { return state_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void render();

    QString title_;
    ZembLanguage language_;
    bool showTitle_;
    std::function<void(ZembLanguage)> onSelect_;
    ZembLanguagePickerState state_;
    QComboBox* combo_ = nullptr;
    QLabel* label_ = nullptr;
};

/*
 * Shows the interface language as a combo box that render() refills from two pieces of state,
 * `language_` and the follow-system flag in `state_`. A user's pick is turned from the entry's tag
 * into a ZembLanguageSelection and passed to select(), which stores it, tells the host and renders
 * again. After construction `language_` changes only in setLanguage(), so a picked language stays
 * chosen on screen only if the host hands it back.
 */
#include "ZembKit/ui/Shell/ZembLanguagePicker.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembLanguageChoice.hpp"

namespace {

QString languageLabel(ZembLanguage language) {
    return QString::fromStdString(zembText("Language", "Dil", std::nullopt, language));
}

// Item data of the system entry. Language entries carry their rawValue() in the same place, so no
// language may use this word as its raw value.
const QString systemTag = QStringLiteral("system");

}  // namespace

ZembLanguagePicker::ZembLanguagePicker(std::optional<QString> title, ZembLanguage language, bool showTitle,
                                       std::function<void(ZembLanguage)> onSelect, QWidget* parent)
    : QWidget(parent),
      title_(title ? *title : languageLabel(language)),
      language_(language),
      showTitle_(showTitle),
      onSelect_(std::move(onSelect)) {
    build();
}

// Reads the binding once, falling back to ZembLanguage::current() without a getter; the setter
// becomes the callback for choices.
ZembLanguagePicker::ZembLanguagePicker(std::optional<QString> title, ZembLanguageBinding selection, bool showTitle,
                                       QWidget* parent)
    : ZembLanguagePicker(std::move(title), selection.get ? selection.get() : ZembLanguage::current(), showTitle,
                         selection.set, parent) {}

void ZembLanguagePicker::build() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    combo_ = new QComboBox(this);
    // Without a title label_ stays null, and titleLabel() returns that; the combo box then fills
    // the row within the width limits.
    if (showTitle_) {
        // Plain text: a title never becomes markup.
        label_ = new QLabel(title_, this);
        label_->setTextFormat(Qt::PlainText);
        label_->setBuddy(combo_);
        layout->addWidget(label_);
        layout->addWidget(combo_);
    } else {
        layout->addWidget(combo_, 1);
        setMinimumWidth(minimumUntitledWidth);
        setMaximumWidth(maximumUntitledWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // activated() fires for a user's pick and not for setCurrentIndex(), so render() can move the
    // index without being taken for a choice. A tag that fromRaw() does not know is ignored.
    connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QString tag = combo_->itemData(index).toString();
        if (tag == systemTag) {
            select(ZembLanguageSelection::system());
        } else if (auto language = ZembLanguage::fromRaw(tag.toStdString())) {
            select(ZembLanguageSelection::explicitLanguage(*language));
        }
    });
    render();
}

void ZembLanguagePicker::setLanguage(ZembLanguage language) {
    language_ = language;
    // The new language may come from another control (a header's menu) that also chose
    // whether to follow the system: shown at once, not when this one comes on screen again.
    state_.syncFromDefaults();
    render();
}

QString ZembLanguagePicker::systemMenuLabel() const {
    return QString::fromStdString(ZembLanguageChoice::systemEntryLabel(language_));
}

ZembLanguageSelection ZembLanguagePicker::selection() const {
    // The flag outranks `language_`, which during following merely holds the language the host
    // shows.
    return state_.isFollowingSystem() ? ZembLanguageSelection::system()
                                      : ZembLanguageSelection::explicitLanguage(language_);
}

void ZembLanguagePicker::select(const ZembLanguageSelection& selection) {
    if (selection.isSystem()) {
        state_.setFollowingSystem(true);
        ZembLanguageChoice::chooseSystem(onSelect_);
    } else {
        ZembLanguageChoice::chooseLanguage(
            *selection.explicitValue(), [this] { state_.setFollowingSystem(false); }, onSelect_);
    }
    // The click has already moved the combo box, so it is rendered even if the host did not call
    // setLanguage(): the entry shown then matches the state again.
    render();
}

void ZembLanguagePicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.syncFromDefaults();
    render();
}

void ZembLanguagePicker::render() {
    // Clearing and refilling shifts the current index several times; the blocker keeps those
    // signals from anyone listening to comboBox().
    const QSignalBlocker blocker(combo_);
    setLayoutDirection(language_.layoutDirection() == ZembLayoutDirection::rightToLeft ? Qt::RightToLeft
                                                                                        : Qt::LeftToRight);
    combo_->clear();
    combo_->addItem(systemMenuLabel(), systemTag);
    // The divider takes up index 1 and the languages start at 2, so the chosen entry is looked up
    // by tag and not by its place in sortedCases().
    combo_->insertSeparator(1);
    for (ZembLanguage language : ZembLanguage::sortedCases())
        combo_->addItem(QString::fromStdString(language.displayName()), QString::fromUtf8(language.rawValue()));
    const ZembLanguageSelection chosen = selection();
    const QString tag = chosen.isSystem() ? systemTag : QString::fromUtf8(chosen.explicitValue()->rawValue());
    // findData() gives -1 for a tag that is not in the list, which leaves the combo box with no
    // current entry.
    combo_->setCurrentIndex(combo_->findData(tag));
}

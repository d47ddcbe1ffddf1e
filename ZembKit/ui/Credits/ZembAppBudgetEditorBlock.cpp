/*
 * Lets the user view, change and remove an app's daily and monthly spending caps in a panel that
 * opens under a header row. Typed text goes into uiState_, and refresh() copies that state and the
 * store's budget and saving flag into the widgets. Opening, saving and clearing change the state
 * and then call refresh(); store changes reach it through the observer. A save goes from the main
 * thread to a worker and back, holding the store and the block weakly, so either may disappear on
 * the way.
 */
#include "ZembKit/ui/Credits/ZembAppBudgetEditorBlock.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/ZembSymbolText.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

// The plain header button: nothing drawn but its children; the whole row takes the click.
class HeaderButton : public QAbstractButton {
public:
    explicit HeaderButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("header"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ZembButtonKeys::activateOnReturn(*this);
    }
    // The size comes from the row laid out inside the button. Until that layout is installed the
    // hint is an invalid size, which means no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves painting pure virtual, so this override must exist even though it
    // draws nothing without focus.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus())
            return;
        QPainter painter(this);
        ZembFocusRing::draw(painter, QRectF(rect()), 6, ZembFocusRing::colour(*this));
    }
};

// The open editor's panel: surface1 on a rounded box with the subtle border inside.
class EditorPanel : public QWidget {
public:
    explicit EditorPanel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("panel")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZembGlassShape::fillAndBorder(painter, QRectF(rect()), 10, ZembGlassTokens::surface1(),
                                      ZembGlassTokens::borderSubtle());
    }
};

}  // namespace

// No budget gives two blank fields, which the placeholder shows as unlimited. An old validation
// error goes too, since it spoke of text that has just been replaced.
void ZembBudgetEditorUIState::hydrate(const std::optional<ZembAppBudgetStatus>& budget) {
    using ZembCreditsUIFormatter::editableNumberText;
    dailyLimitText = QString::fromStdString(budget ? editableNumberText(budget->dailyLimitCredits) : std::string());
    monthlyLimitText =
        QString::fromStdString(budget ? editableNumberText(budget->monthlyLimitCredits) : std::string());
    validationError.reset();
}

ZembAppBudgetEditorBlock::ZembAppBudgetEditorBlock(ZembCreditsAccountStore& store, ZembLanguage language,
                                                   QWidget* parent)
    : QWidget(parent), store_(store), language_(language) {
    setAttribute(Qt::WA_TranslucentBackground);
    observer_ = new ZembCreditsStoreObserver(store_, this);
    connect(observer_, &ZembCreditsStoreObserver::changed, this, &ZembAppBudgetEditorBlock::refresh);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    header_ = new HeaderButton(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    chevron_ = new ZembCreditsSymbolView("chevron.right", 10, ZembGlassTokens::textSecondary(), 0, header_);
    chevron_->setObjectName(QStringLiteral("chevron"));
    headerRow->addWidget(chevron_);
    title_ = zembCreditsPlainLabel(header_, QStringLiteral("title"), ZembTextStyle::systemFont(11.5, QFont::DemiBold),
                        ZembGlassTokens::textPrimary());
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    toggleText_ = zembCreditsPlainLabel(header_, QStringLiteral("toggleText"), ZembTextStyle::systemFont(11, QFont::Medium),
                             ZembGlassTokens::textSecondary());
    headerRow->addWidget(toggleText_);
    // The labels and the chevron would otherwise be the widgets under the pointer; letting mouse
    // events through makes the whole row one button with one cursor.
    for (QWidget* child : {static_cast<QWidget*>(chevron_), static_cast<QWidget*>(title_),
                           static_cast<QWidget*>(toggleText_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(header_, &QAbstractButton::clicked, this, &ZembAppBudgetEditorBlock::toggle);
    stack->addWidget(header_);

    panel_ = new EditorPanel(this);
    auto* panelStack = new QVBoxLayout(panel_);
    panelStack->setContentsMargins(10, 10, 10, 10);
    panelStack->setSpacing(8);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    // Builds one captioned column and hands its widgets back through the pointer references. The
    // text argument must be a member of uiState_, because the connection below keeps a reference
    // to it after this call ends.
    auto makeField = [this, fields](const QString& name, QLabel*& caption, QLineEdit*& field, QString& text) {
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        caption = zembCreditsPlainLabel(panel_, name + QStringLiteral("Caption"), ZembTextStyle::systemFont(10.5, QFont::Medium),
                             ZembGlassTokens::textSecondary());
        column->addWidget(caption);
        field = new QLineEdit(panel_);
        field->setObjectName(name + QStringLiteral("Field"));
        zembGlassInputField(field, 8, 8, 5);
        // Return only ends the edit.
        connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
        // textEdited comes from the user's typing and not from setText(), so refresh() can fill
        // the field without its text coming back here. Typing updates the state without a redraw.
        connect(field, &QLineEdit::textEdited, this, [&text](const QString& typed) { text = typed; });
        column->addWidget(field);
        fields->addLayout(column, 1);
    };
    // Call order decides placement: daily on the left, monthly on the right, both with the same
    // stretch.
    makeField(QStringLiteral("daily"), dailyCaption_, dailyField_, uiState_.dailyLimitText);
    makeField(QStringLiteral("monthly"), monthlyCaption_, monthlyField_, uiState_.monthlyLimitText);
    panelStack->addLayout(fields);

    message_ = zembCreditsPlainLabel(panel_, QStringLiteral("message"), ZembTextStyle::systemFont(11, QFont::Normal),
                          ZembGlassTokens::danger());
    message_->setWordWrap(true);
    panelStack->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    save_ = new ZembPrimaryButton(QString(), panel_);
    save_->setObjectName(QStringLiteral("saveCaps"));
    connect(save_, &QAbstractButton::clicked, this, &ZembAppBudgetEditorBlock::saveCaps);
    // The spinner is a child of the button but in no layout, so placeSpinner() has to position it
    // by hand.
    spinner_ = new ZembSpinner(QColor::fromRgbF(0, 0, 0, 0.9), 12, save_);
    spinner_->setObjectName(QStringLiteral("saveSpinner"));
    spinner_->hide();
    // Watching the button's resizes keeps the spinner in place. The filter goes in after the
    // spinner exists, because placeSpinner() uses it.
    save_->installEventFilter(this);
    buttons->addWidget(save_);
    clear_ = new ZembGlassButton(QString(), false, panel_);
    clear_->setObjectName(QStringLiteral("clearCaps"));
    connect(clear_, &QAbstractButton::clicked, this, &ZembAppBudgetEditorBlock::clearCaps);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    panelStack->addLayout(buttons);
    stack->addWidget(panel_);

    // The buttons and labels were made without text; this first pass fills the header and hides
    // the closed panel.
    refresh();
}

void ZembAppBudgetEditorBlock::setLanguage(ZembLanguage language) {
    if (language == language_)
        return;
    language_ = language;
    refresh();
}

// Opening loads the caps afresh from the store, so text left unsaved at the last closing is
// dropped along with the old notice. While the panel stays open, store changes do not overwrite
// what the user types.
void ZembAppBudgetEditorBlock::toggle() {
    if (!uiState_.isExpanded) {
        uiState_.hydrate(store_.currentAppBudget());
        uiState_.savedNotice.reset();
    }
    uiState_.isExpanded = !uiState_.isExpanded;
    refresh();
}

void ZembAppBudgetEditorBlock::saveCaps() {
    using ZembCreditsUIFormatter::parseLimitInput;
    // Both messages go first, so the outcome of an earlier attempt does not stand beside this one.
    uiState_.validationError.reset();
    uiState_.savedNotice.reset();
    const auto daily = parseLimitInput(uiState_.dailyLimitText.toStdString());
    const auto monthly = parseLimitInput(uiState_.monthlyLimitText.toStdString());
    // One bad field stops the whole save: with a valid monthly text and a daily one that does not
    // parse, neither cap is sent. Both texts stay for correction.
    if (!daily.valid || !monthly.valid) {
        uiState_.validationError = zembCreditsText(
            "Enter valid non-negative numbers (or leave blank for unlimited).",
            "Geçerli, negatif olmayan sayılar girin (limitsiz için boş bırakın).", language_);
        refresh();
        return;
    }
    // Takes the old message off the screen before the request starts.
    refresh();
    // A main-thread task of its own: it runs to its end even if the block closes, and
    // speaks in the language the block had when Save was pressed.
    const std::weak_ptr<ZembCreditsAccountStore> weakStore = store_.weak_from_this();
    // The block may be destroyed before the answer comes. This pointer then turns null and just
    // the notice is skipped.
    const QPointer<ZembAppBudgetEditorBlock> block(this);
    const ZembLanguage language = language_;
    const std::optional<double> dailyCap = daily.value;
    const std::optional<double> monthlyCap = monthly.value;
    // The application object is the context rather than the block, since Qt drops queued calls
    // whose context object has been destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weakStore, block, language, dailyCap, monthlyCap] {
            // Locking works only if a shared_ptr owns the store; otherwise the weak pointer is
            // empty and the task ends here.
            const auto store = weakStore.lock();
            // The flag is tested when the task runs, not at the click. If two clicks are queued
            // before the first task runs, the first sets the flag and the second returns here.
            if (!store || store->isSavingBudget().get())
                return;
            // Raised before the request goes out; refresh() reads it to show the spinner and
            // disable both buttons.
            store->setSavingBudget(true);
            store->manager().saveAppBudget(
                store->currentAppName(), dailyCap, monthlyCap, std::nullopt, std::nullopt,
                [weakStore, block, language](ZembCreditsResult<std::optional<ZembAppBudgetStatus>> result) {
                    // On a worker: back to the main thread before touching the store.
                    const std::optional<std::string> error =
                        result.hasValue() ? std::nullopt : std::optional<std::string>(result.errorDescription());
                    // The result is reduced to an optional error text before the hop, where no
                    // text means success. The main-thread step therefore needs nothing else from
                    // the worker.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [weakStore, block, language, error] {
                            // Locked anew, because the store may have gone while the request was
                            // running.
                            const auto store = weakStore.lock();
                            if (!store)
                                return;
                            // A failure is reported through the store's last error, not in this
                            // block's message line. The typed caps are untouched, so Save can be
                            // pressed again once the flag is down.
                            if (error) {
                                store->setLastError(error);
                                store->setSavingBudget(false);
                                return;
                            }
                            store->setLastError(std::nullopt);
                            // The saving flag stays up until the refresh ends, which keeps both
                            // buttons disabled while the account is being reloaded. The callback
                            // holds the store weakly, so a pending refresh does not keep the store
                            // alive through its own callback.
                            store->refresh([weakStore, block, language] {
                                if (const auto again = weakStore.lock())
                                    again->setSavingBudget(false);
                                // The store's part is finished by now whether or not the block
                                // still exists; the rest is display.
                                if (block) {
                                    block->uiState_.savedNotice = zembCreditsText(
                                        "App limits updated.", "Uygulama limitleri güncellendi.", language);
                                    block->refresh();
                                }
                            });
                        },
                        Qt::QueuedConnection);
                });
        },
        Qt::QueuedConnection);
}

// The store does the removal, and the block changes its state after a successful answer. On
// failure the typed caps stay as they are.
void ZembAppBudgetEditorBlock::clearCaps() {
    const QPointer<ZembAppBudgetEditorBlock> block(this);
    const ZembLanguage language = language_;
    store_.deleteAppBudget(std::nullopt, [block, language](bool removed) {
        if (!removed || !block)
            return;
        // refresh() shows the state's texts and not the store's caps, so the fields have to be
        // emptied here by hand.
        block->uiState_.dailyLimitText.clear();
        block->uiState_.monthlyLimitText.clear();
        block->uiState_.validationError.reset();
        block->uiState_.savedNotice = zembCreditsText("Caps removed.", "Limitler kaldırıldı.", language);
        block->refresh();
    });
}

// Safe to repeat, as it derives the widgets from the state, the store and the language without
// changing any of them. Callers change uiState_ first and call this after.
void ZembAppBudgetEditorBlock::refresh() {
    const bool expanded = uiState_.isExpanded;
    const bool saving = store_.isSavingBudget().get();
    chevron_->setSymbol(expanded ? "chevron.down" : "chevron.right");
    title_->setText(zembCreditsText("App Spending Caps", "Uygulama Harcama Limitleri", language_));
    toggleText_->setText(expanded ? zembCreditsText("Hide", "Gizle", language_)
                                  : zembCreditsText("Edit", "Düzenle", language_));
    panel_->setVisible(expanded);
    // A closed panel is left as it was. A language change while closed redraws just the header;
    // the panel catches up when toggle() opens it and calls this again.
    if (!expanded)
        return;

    dailyCaption_->setText(zembCreditsText("Daily Cap (cr)", "Günlük Limit (kr)", language_));
    monthlyCaption_->setText(zembCreditsText("Monthly Cap (cr)", "Aylık Limit (kr)", language_));
    const QString unlimited = zembCreditsText("Unlimited", "Limitsiz", language_);
    dailyField_->setPlaceholderText(unlimited);
    monthlyField_->setPlaceholderText(unlimited);
    // Only a change from outside the field (hydrate, clear) moves its text and cursor.
    if (dailyField_->text() != uiState_.dailyLimitText)
        dailyField_->setText(uiState_.dailyLimitText);
    if (monthlyField_->text() != uiState_.monthlyLimitText)
        monthlyField_->setText(uiState_.monthlyLimitText);

    // A validation error takes precedence over a saved notice. With neither, the label keeps its
    // last text but is hidden below.
    if (uiState_.validationError) {
        message_->setText(*uiState_.validationError);
        zembCreditsSetTextColour(message_, ZembGlassTokens::danger());
    } else if (uiState_.savedNotice) {
        message_->setText(*uiState_.savedNotice);
        zembCreditsSetTextColour(message_, ZembGlassTokens::success());
    }
    message_->setVisible(uiState_.validationError || uiState_.savedNotice);

    save_->setText(zembCreditsText("Save Caps", "Limitleri Kaydet", language_));
    const std::string symbol = saving ? ZembSpinner::standInSymbol : "";
    if (save_->symbol() != symbol)
        save_->setSymbol(symbol);
    save_->setEnabled(!saving);
    spinner_->setVisible(saving);
    // Comes after the text and symbol are set, since the spinner's position depends on the label's
    // width. A new text need not resize the button, so the event filter alone would not be enough.
    placeSpinner();

    const std::optional<ZembAppBudgetStatus> budget = store_.currentAppBudget();
    // Removes the cap: apart from "Clear" that empties a field.
    clear_->setText(QString::fromStdString(zembText("Clear", "Kaldır", "Clear (budget cap)", language_)));
    // Depends on the caps the store holds, not on the typed text: entering a first cap does not
    // bring up the button until the store has a budget with a limit.
    clear_->setVisible(budget && budget->hasAnyLimit());
    clear_->setEnabled(!saving);
}

void ZembAppBudgetEditorBlock::placeSpinner() {
    // Over the room the label keeps for its symbol, at the start of the centred label.
    const QFont font = save_->font();
    const qreal labelWidth = ZembSymbolText::width(font, ZembSpinner::standInSymbol, save_->text());
    // In a button 120 wide and 32 high, a label 70 wide starts at (120 - 70) / 2 = 25, and a
    // spinner 12 high sits at (32 - 12) / 2 = 10.
    const qreal left = (save_->width() - labelWidth) / 2;
    const QSize side = spinner_->sizeHint();
    spinner_->move(static_cast<int>(std::round(left)), (save_->height() - side.height()) / 2);
}

bool ZembAppBudgetEditorBlock::eventFilter(QObject* watched, QEvent* event) {
    // The button already has its new size when this event arrives, so placeSpinner() can read it.
    // The event is then passed to the base class and not consumed, so the button still handles its
    // own resize.
    if (watched == save_ && event->type() == QEvent::Resize)
        placeSpinner();
    return QWidget::eventFilter(watched, event);
}

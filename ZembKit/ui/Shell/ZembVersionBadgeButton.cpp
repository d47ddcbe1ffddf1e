/*
 * Shows a version badge that works as a button and opens the version and log viewer in a dialog. A
 * click does not open the dialog itself: it sets the sheet state, whose change signal calls
 * present, so code that sets the state directly gets the same result. Closing runs the same way
 * back, and the state ignores repeated values, which keeps the two directions from calling each
 * other without end. The dialog deletes itself on closing, and the guarded pointer to it then
 * becomes null.
 */
#include "ZembKit/ui/Shell/ZembVersionBadgeButton.hpp"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackButton.hpp"
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembVersionBadge.hpp"

namespace {

// The focus ring over the badge, which covers the whole button.
class BadgeFocusRing : public QWidget {
public:
    // A separate child is needed because Qt draws children over their parent: a ring painted by
    // the button would lie under the badge. Mouse events pass through to the button.
    explicit BadgeFocusRing(QWidget* button) : QWidget(button) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!parentWidget()->hasFocus())
            return;
        QPainter painter(this);
        // Half the height as radius gives round ends: a ring 20 high gets a radius of 10.
        ZembFocusRing::draw(painter, QRectF(rect()), height() / 2.0, ZembFocusRing::colour(*parentWidget()));
    }
};

// The badge as a plain button: the badge itself is the whole look, with the focus ring
// over it while the button has focus.
class BadgeButton : public QAbstractButton {
public:
    // Takes over the badge as its child and lets clicks fall through to the button. The size is
    // read from the badge once, here, for both the ring and the button.
    BadgeButton(ZembVersionBadge* badge, QWidget* parent) : QAbstractButton(parent), badge_(badge) {
        badge_->setParent(this);
        badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
        ring_ = new BadgeFocusRing(this);
        ring_->setGeometry(QRect(QPoint(0, 0), badge_->sizeHint()));
        // The ring must stay above the badge, its sibling, or the badge would cover it.
        ring_->raise();
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(badge_->sizeHint());
    }
    QSize sizeHint() const override { return badge_->sizeHint(); }

protected:
    // Left empty because the children draw the whole look; QAbstractButton leaves this method pure
    // virtual, so it has to be defined.
    void paintEvent(QPaintEvent*) override {}
    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        // The ring reads the button's focus while painting, so it needs a repaint whenever the
        // focus comes or goes.
        ring_->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QAbstractButton::focusOutEvent(event);
        ring_->update();
    }

private:
    ZembVersionBadge* badge_;
    QWidget* ring_ = nullptr;
};

}  // namespace

// The value is stored before the signal goes out, so a nested call with the same value returns at
// once. Escape shows why: it sets false, present closes the dialog, and its finished signal sets
// false again, to no effect.
void ZembVersionSheetState::setPresented(bool presented) {
    if (presented == isPresented_)
        return;
    isPresented_ = presented;
    emit presentedChanged(presented);
}

// The fallback logger is looked up with the member appName_, as the parameter has been moved from
// by then; this relies on appName_ being declared before logger_.
ZembVersionBadgeButton::ZembVersionBadgeButton(std::string appName, ZembAppVersion version,
                                               std::shared_ptr<ZembAppLogger> logger, ZembProductPalette palette,
                                               ZembLanguage language, bool showBuild, bool showFeedbackButton,
                                               QWidget* parent)
    : QWidget(parent),
      appName_(std::move(appName)),
      version_(std::move(version)),
      logger_(logger ? std::move(logger) : ZembAppLogger::shared(appName_)),
      palette_(palette),
      language_(language),
      sheetState_(new ZembVersionSheetState(this)) {
    setObjectName("zembVersionBadgeButton");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    badge_ = new BadgeButton(new ZembVersionBadge(version_, showBuild), this);
    badge_->setObjectName("zembVersionBadge");
    badge_->setToolTip(tooltipText(version_, language_));
    row->addWidget(badge_);
    if (showFeedbackButton) {
        feedback_ = new ZembFeedbackButton(appName_, version_, ZembFeedbackKind::feature, language_,
                                           ZembFeedbackButtonStyle::compactIcon, std::nullopt, this);
        feedback_->setObjectName("zembBadgeFeedbackButton");
        row->addWidget(feedback_);
    }

    connect(badge_, &QAbstractButton::clicked, this, [this] { sheetState_->setPresented(true); });
    connect(sheetState_, &ZembVersionSheetState::presentedChanged, this, &ZembVersionBadgeButton::present);
}

// An open sheet is updated in place and keeps its filter and lists; a closed one picks up
// language_ when it is next opened.
void ZembVersionBadgeButton::setLanguage(ZembLanguage language) {
    language_ = language;
    badge_->setToolTip(tooltipText(version_, language_));
    if (feedback_)
        feedback_->setLanguage(language_);
    if (ZembVersionAndLogsView* view = sheetView())
        view->setLanguage(language_);
}

QString ZembVersionBadgeButton::tooltipText(const ZembAppVersion& version, ZembLanguage language) {
    const std::string detailed = version.detailedDisplay();
    return QString::fromStdString(
        zembText(zembTemplate("Version {0} — Click to view Release History & Logs", {detailed}),
                 zembTemplate("Sürüm {0} — Sürüm Geçmişi ve Logları görmek için tıklayın", {detailed}),
                 std::nullopt, language));
}

// sheet_ is null while no dialog exists, and so is the result.
ZembVersionAndLogsView* ZembVersionBadgeButton::sheetView() const {
    return sheet_ ? sheet_->findChild<ZembVersionAndLogsView*>() : nullptr;
}

// Carries out a change of the sheet state. The check on sheet_ in both branches allows one dialog
// at a time and makes closing harmless once the dialog is gone.
void ZembVersionBadgeButton::present(bool presented) {
    if (!presented) {
        if (sheet_)
            sheet_->close();
        return;
    }
    if (sheet_)
        return;
    // A new viewer at every presentation: the filter, the list and the copy button start afresh.
    auto* dialog = new QDialog(window());
    dialog->setObjectName("zembVersionSheet");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setMinimumSize(sheetMinimumWidth, sheetMinimumHeight);
    dialog->setWindowTitle(QString::fromStdString(appName_));
    auto* layout = new QHBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // No fallback releases are passed, so without bundled records the history shows its empty
    // text. The close action is what makes the view frame itself as a sheet.
    auto* view = new ZembVersionAndLogsView(appName_, version_, logger_, palette_, language_, {},
                                            [this] { sheetState_->setPresented(false); }, dialog);
    layout->addWidget(view);
    // Any way the sheet goes (button, Escape, the window system) ends the presentation.
    connect(dialog, &QDialog::finished, this, [this] { sheetState_->setPresented(false); });
    // Covers a dialog that is deleted without finishing, for instance along with its parent
    // window; otherwise the state would stay presented and the next click would do nothing.
    connect(dialog, &QObject::destroyed, this, [this] { sheetState_->setPresented(false); });
    sheet_ = dialog;
    // open() returns at once, unlike exec(), so the end of the sheet is learned from the signals
    // connected above.
    dialog->open();
}

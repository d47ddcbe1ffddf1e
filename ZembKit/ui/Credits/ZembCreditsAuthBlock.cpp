/*
 * Shows the sign-in choices of a credits account: browser sign-in, device code and a pasted
 * connection code. Sign-in state lives in the store, while uiState_ holds what is local, such as
 * open sections and the typed code. Clicks call the store, open an address, or change uiState_ and
 * call refresh; the store observer calls refresh too. refresh derives texts, visibility and
 * enabled states from both sources, so it needs the widgets the constructor builds first. For a
 * signed-in account the choices stay folded behind the switch-account button.
 */
#include "ZembKit/ui/Credits/ZembCreditsAuthBlock.hpp"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/ZembSymbolText.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// The device user code: bold monospaced on a surface2 rounded box, padded 10 by 5.
class UserCodeLabel : public QLabel {
public:
    // setFamilies replaces the text style's family with the platform's fixed-width one, while size
    // and weight remain; the style hint steers the fallback if that family has no match. The
    // accent goes in as WindowText, the palette role this label draws its text in.
    UserCodeLabel(const QColor& accent, QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("userCode"));
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont font = ZembTextStyle::systemFont(14, QFont::Bold);
        font.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        font.setStyleHint(QFont::Monospace);
        setFont(font);
        setContentsMargins(10, 5, 10, 5);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, accent);
        setPalette(palette);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ZembGlassShape::roundedRect(QRectF(rect()), 8), ZembGlassTokens::surface2());
        // Ended before the base class paints the code, since two painters cannot be active on one
        // widget.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Makes a named container with a margin-free horizontal layout. The widget is the result, and its
// layout comes back through the reference, whatever that held before. Having a row as one widget
// lets refresh hide its whole content with one call.
QWidget* row(QWidget* parent, const QString& name, int spacing, QHBoxLayout*& layout) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// The text stays empty here because refresh sets it in the current language.
ZembGlassButton* glassButton(QWidget* parent, const QString& name) {
    auto* button = new ZembGlassButton(QString(), false, parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

// Picks the page to open for a device sign-in. The complete URI is tried first and the plain one
// second; a text that is empty, fails strict parsing, has no scheme or is refused by ZembURLOpener
// is skipped. With an empty complete URI and a usable plain one, the plain one is returned. If
// neither is usable the result is nullopt, and refresh hides the open button.
std::optional<std::string> ZembCreditsAuthBlock::verificationAddress(const ZembDeviceSignInStart& start) {
    for (const std::string* text : {&start.verificationURIComplete, &start.verificationURI}) {
        if (text->empty())
            continue;
        const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && ZembURLOpener::isOpenable(*text))
            return *text;
    }
    return std::nullopt;
}

QString ZembCreditsAuthBlock::connectionCodePlaceholder(ZembLanguage language) {
    return zembCreditsText("Paste the connection code from portal.zembrakor.example (zcc_…)…",
                           "portal.zembrakor.example adresindeki bağlantı kodunu yapıştırın (zcc_…)…", language);
}

ZembCreditsAuthBlock::ZembCreditsAuthBlock(ZembCreditsAccountStore& store, const QColor& accentColor,
                                           ZembLanguage language, bool compact, QWidget* parent)
    : QWidget(parent), store_(store), accent_(accentColor), language_(language), compact_(compact) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The observer is a child of this block and goes away with it. Through its signal a store
    // change redraws the block, so handlers that only call the store need no refresh of their own.
    observer_ = new ZembCreditsStoreObserver(store_, this);
    connect(observer_, &ZembCreditsStoreObserver::changed, this, &ZembCreditsAuthBlock::refresh);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    switchAccount_ = new ZembCreditsDisclosureButton(10, ZembGlassTokens::textSecondary(),
                                                     ZembTextStyle::systemFont(11, QFont::Medium),
                                                     ZembGlassTokens::textSecondary(), 6, this);
    switchAccount_->setObjectName(QStringLiteral("switchAccount"));
    connect(switchAccount_, &QAbstractButton::clicked, this, [this] {
        uiState_.showReconnectOptions = !uiState_.showReconnectOptions;
        refresh();
    });
    stack->addWidget(switchAccount_);

    authButtons_ = new QWidget(this);
    authButtons_->setObjectName(QStringLiteral("authButtons"));
    auto* buttons = new QVBoxLayout(authButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    stack->addWidget(authButtons_);

    browser_ = new ZembPrimaryButton(QString(), authButtons_);
    browser_->setObjectName(QStringLiteral("browserSignIn"));
    // The spinner is a child of the button but in no layout, so placeSpinner has to position it by
    // hand. The event filter reports the button's resizes, which would otherwise leave the spinner
    // in its old place.
    browserSpinner_ = new ZembSpinner(QColor::fromRgbF(0, 0, 0, 0.9), 10, browser_);
    browserSpinner_->setObjectName(QStringLiteral("browserSpinner"));
    browserSpinner_->hide();
    browser_->installEventFilter(this);
    connect(browser_, &QAbstractButton::clicked, this, [this] { store_.startOneClickSignIn(); });
    buttons->addWidget(browser_, 0, Qt::AlignLeft);

    QHBoxLayout* pending = nullptr;
    pendingRow_ = row(authButtons_, QStringLiteral("pendingRow"), 8, pending);
    auto* pendingSpinner = new ZembSpinner(ZembGlassTokens::textSecondary(), 14, pendingRow_);
    pendingSpinner->setObjectName(QStringLiteral("pendingSpinner"));
    pending->addWidget(pendingSpinner);
    pendingText_ = zembCreditsPlainLabel(pendingRow_, QStringLiteral("pendingText"), ZembTextStyle::systemFont(11, QFont::Normal),
                              ZembGlassTokens::textSecondary());
    pendingText_->setWordWrap(true);
    pending->addWidget(pendingText_, 1);
    openBrowser_ = glassButton(pendingRow_, QStringLiteral("openBrowser"));
    // The address is read at the click, not captured when the button is made, because the store
    // has one only at times.
    connect(openBrowser_, &QAbstractButton::clicked, this, [this] {
        if (const auto& url = store_.pendingConnectURL().get())
            ZembURLOpener::open(*url);
    });
    pending->addWidget(openBrowser_);
    cancel_ = glassButton(pendingRow_, QStringLiteral("cancelSignIn"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { store_.cancelPendingSignIn(); });
    pending->addWidget(cancel_);
    buttons->addWidget(pendingRow_);

    QHBoxLayout* device = nullptr;
    deviceRow_ = row(authButtons_, QStringLiteral("deviceRow"), 8, device);
    userCode_ = new UserCodeLabel(accent_, deviceRow_);
    device->addWidget(userCode_);
    copy_ = glassButton(deviceRow_, QStringLiteral("copyCode"));
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        // The pending start may be gone by the time of the click; then nothing is copied and the
        // button keeps its label.
        const auto& start = store_.pendingDeviceSignIn().get();
        if (!start)
            return;
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(start->userCode));
        uiState_.copiedCode = true;
        refresh();
    });
    device->addWidget(copy_);
    openVerification_ = glassButton(deviceRow_, QStringLiteral("openVerification"));
    // Makes the same choice of address as refresh does for this button's visibility.
    connect(openVerification_, &QAbstractButton::clicked, this, [this] {
        if (const auto& start = store_.pendingDeviceSignIn().get())
            if (const auto address = verificationAddress(*start))
                ZembURLOpener::open(*address);
    });
    device->addWidget(openVerification_);
    device->addStretch(1);
    buttons->addWidget(deviceRow_);

    otherOptions_ = new ZembCreditsDisclosureButton(9.5, ZembGlassTokens::textMuted(),
                                                    ZembTextStyle::systemFont(11, QFont::Medium),
                                                    ZembGlassTokens::textSecondary(), 5, authButtons_);
    otherOptions_->setObjectName(QStringLiteral("otherOptions"));
    connect(otherOptions_, &QAbstractButton::clicked, this, [this] {
        uiState_.showOtherOptions = !uiState_.showOtherOptions;
        refresh();
    });
    buttons->addWidget(otherOptions_);

    // Holds both extra choices and the manual row, so closing it hides the code field even while
    // showManualToken stays true. Opening it again brings the field back with its text.
    options_ = new QWidget(authButtons_);
    options_->setObjectName(QStringLiteral("options"));
    auto* optionsStack = new QVBoxLayout(options_);
    optionsStack->setContentsMargins(0, 0, 0, 0);
    optionsStack->setSpacing(8);
    auto* choices = new QWidget(options_);
    auto* flow = new ZembFlowLayout(7, 7, choices);
    flow->setContentsMargins(0, 0, 0, 0);
    deviceCode_ = glassButton(choices, QStringLiteral("deviceCode"));
    deviceCode_->setSymbol("qrcode");
    connect(deviceCode_, &QAbstractButton::clicked, this, [this] { store_.startDeviceSignIn(); });
    flow->addWidget(deviceCode_);
    connectionCode_ = glassButton(choices, QStringLiteral("connectionCode"));
    connectionCode_->setSymbol("key.fill");
    connect(connectionCode_, &QAbstractButton::clicked, this, [this] {
        uiState_.showManualToken = !uiState_.showManualToken;
        refresh();
    });
    flow->addWidget(connectionCode_);
    optionsStack->addWidget(choices);

    QHBoxLayout* manual = nullptr;
    manualRow_ = row(options_, QStringLiteral("manualRow"), 6, manual);
    codeField_ = new QLineEdit(manualRow_);
    codeField_->setObjectName(QStringLiteral("connectionCodeField"));
    // The connection code is a credential, so its characters are masked on screen.
    codeField_->setEchoMode(QLineEdit::Password);
    zembGlassInputField(codeField_, 8, 8, 6);
    // textEdited fires for user input but not for setText, so the write-back in refresh cannot
    // re-enter this handler. The text goes into uiState_ first, and the refresh then enables or
    // disables Save from it.
    connect(codeField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        uiState_.manualTokenInput = text;
        refresh();
    });
    manual->addWidget(codeField_, 1);
    saveCode_ = new ZembPrimaryButton(QString(), manualRow_);
    saveCode_->setObjectName(QStringLiteral("saveConnectionCode"));
    connect(saveCode_, &QAbstractButton::clicked, this, &ZembCreditsAuthBlock::saveConnectionCode);
    // Return in the field saves, as the form's default button (while it is enabled).
    ZembButtonKeys::setDefaultButton(*codeField_, *saveCode_);
    manual->addWidget(saveCode_);
    optionsStack->addWidget(manualRow_);
    buttons->addWidget(options_);

    // Gives the widgets their first texts and visibility without waiting for a store change.
    refresh();
}

void ZembCreditsAuthBlock::setLanguage(ZembLanguage language) {
    if (language == language_)
        return;
    language_ = language;
    refresh();
}

// Hands the typed code to the store and acts on its answer. On success the input is cleared and
// the open sections fold, so the block returns to its closed look; on failure both stay, and the
// user can correct the code.
void ZembCreditsAuthBlock::saveConnectionCode() {
    // Handed on as typed: the store trims it.
    const std::string input = uiState_.manualTokenInput.toStdString();
    // Guards the callback against a block destroyed before the answer arrives: the pointer is null
    // by then and the callback returns, whereas a captured this would dangle.
    const QPointer<ZembCreditsAuthBlock> block(this);
    store_.saveManualToken(input, [block](bool saved) {
        if (!saved || !block)
            return;
        block->uiState_.manualTokenInput.clear();
        block->uiState_.showManualToken = false;
        block->uiState_.showOtherOptions = false;
        block->uiState_.showReconnectOptions = false;
        block->refresh();
    });
}

// Handlers change the state first and call this afterwards. A pending device start tells the two
// kinds of sign-in apart: signing in with one shows the device texts and code, without one the
// browser button counts as busy.
void ZembCreditsAuthBlock::refresh() {
    const bool signedIn = store_.isSignedIn().get();
    const bool signingIn = store_.isSigningIn().get();
    const auto& device = store_.pendingDeviceSignIn().get();
    const auto& connectURL = store_.pendingConnectURL().get();

    switchAccount_->setVisible(signedIn);
    switchAccount_->setExpanded(uiState_.showReconnectOptions);
    switchAccount_->setLabel(zembCreditsText("Switch Account", "Hesap Değiştir", language_));
    // Signed out, the choices show whatever showReconnectOptions says; signed in, they wait for
    // the switch-account button.
    authButtons_->setVisible(!signedIn || uiState_.showReconnectOptions);

    browser_->setText(zembCreditsText("Sign In via Browser ↗", "Tarayıcı Üzerinden Giriş Yap ↗", language_));
    const bool browserBusy = signingIn && !device;
    const std::string browserSymbol = browserBusy ? ZembSpinner::standInSymbol : "safari";
    if (browser_->symbol() != browserSymbol)
        browser_->setSymbol(browserSymbol);
    browser_->setEnabled(!signingIn);
    browserSpinner_->setVisible(browserBusy);
    // Must follow the text and symbol above: the label's width decides the position, and a new
    // language can change that width without resizing the button.
    placeSpinner();

    pendingRow_->setVisible(signingIn);
    pendingText_->setText(device ? zembCreditsText("Waiting for device approval in browser…",
                                                   "Tarayıcıda cihaz onayı bekleniyor…", language_)
                                 : zembCreditsText("Complete sign-in in your browser…",
                                                   "Tarayıcıda oturum açmayı tamamlayın…", language_));
    openBrowser_->setText(zembCreditsText("Open Browser ↗", "Tarayıcıda Aç ↗", language_));
    // Needs an address to open, and hides during a device sign-in, whose own row has the button
    // for its page.
    openBrowser_->setVisible(!device && connectURL.has_value());
    cancel_->setText(zembCreditsText("Cancel", "İptal", language_));

    deviceRow_->setVisible(device.has_value());
    // Without a pending start the row is hidden, so its old code can stay in the label.
    if (device) {
        userCode_->setText(QString::fromStdString(device->userCode));
        openVerification_->setVisible(verificationAddress(*device).has_value());
    }
    copy_->setText(uiState_.copiedCode ? zembCreditsText("Copied", "Kopyalandı", language_)
                                       : zembCreditsText("Copy", "Kopyala", language_));
    openVerification_->setText(zembCreditsText("Open ↗", "Aç ↗", language_));

    otherOptions_->setExpanded(uiState_.showOtherOptions);
    otherOptions_->setLabel(zembCreditsText("Other sign-in options (Device Code, Connection Code)",
                                            "Diğer giriş yöntemleri (Cihaz Kodu, Bağlantı Kodu)", language_));
    options_->setVisible(uiState_.showOtherOptions);
    deviceCode_->setText(zembCreditsText("Device Code", "Cihaz Koduyla Bağlan", language_));
    // Disabled along with the browser button during a sign-in, so neither can start a second one;
    // Cancel stays available in the pending row.
    deviceCode_->setEnabled(!signingIn);
    connectionCode_->setText(zembCreditsText("Connection Code", "Bağlantı Kodu Gir", language_));
    connectionCode_->setActive(uiState_.showManualToken);
    manualRow_->setVisible(uiState_.showManualToken);
    codeField_->setPlaceholderText(connectionCodePlaceholder(language_));
    // Written only when it differs, because setText moves the cursor to the end, which would
    // disturb typing in the middle of the code. The difference arises after a successful save,
    // when the state was cleared.
    if (codeField_->text() != uiState_.manualTokenInput)
        codeField_->setText(uiState_.manualTokenInput);
    saveCode_->setText(zembCreditsText("Save", "Kaydet", language_));
    // Save needs at least one character left after trimming, so a field of spaces keeps it
    // disabled, for Return as well as for clicks.
    saveCode_->setEnabled(!ZembUnicode::trimmingWhitespaceAndNewlines(uiState_.manualTokenInput.toStdString()).empty());
}

void ZembCreditsAuthBlock::placeSpinner() {
    const qreal labelWidth =
        ZembSymbolText::width(browser_->font(), ZembSpinner::standInSymbol, browser_->text());
    const qreal left = (browser_->width() - labelWidth) / 2;
    const QSize side = browserSpinner_->sizeHint();
    browserSpinner_->move(static_cast<int>(std::round(left)), (browser_->height() - side.height()) / 2);
}

// Qt sends the resize event after the new size is set, so placeSpinner already reads the right
// width. The event goes on to the base class and is not swallowed here, so the button still
// handles it itself.
bool ZembCreditsAuthBlock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == browser_ && event->type() == QEvent::Resize)
        placeSpinner();
    return QWidget::eventFilter(watched, event);
}

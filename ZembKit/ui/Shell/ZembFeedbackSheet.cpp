/*
 * Shows the feedback form, collects its screenshots, submits the note and swaps the form for a
 * receipt when one arrives. Data goes in a circle: an edit or click changes ZembFeedbackSheetState
 * through update(), changed fires, and refresh() writes the state back into the widgets. The page
 * is disposable, since buildPage() makes it anew for another language, while the state outlives
 * it. So the page's widget pointers are valid from one buildPage() to the next, and a refresh()
 * must follow each build to fill the new widgets.
 */
#include "ZembKit/ui/Shell/ZembFeedbackSheet.hpp"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Identity/ZembAppIdentity.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/ui/Emblem/ZembBrandMark.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackServiceDesktop.hpp"
#include "ZembKit/ui/Shell/ZembPlainButtonText.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackSheetParts.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// Converts into the caller's storage and returns it, so refresh() can compare a field with the
// state and then set it from the same converted string.
const QString& fromStd(const std::string& text, QString& storage) {
    storage = QString::fromStdString(text);
    return storage;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A scroll area that lets the ground show through, as the glass look needs.
void makeSeeThrough(QScrollArea* area) {
    // QScrollArea::setWidget() turns autoFillBackground on for the widget it takes, so this has to
    // run after setWidget(); run earlier, it would miss the widget and an opaque fill would cover
    // the ground.
    area->setFrameShape(QFrame::NoFrame);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    if (area->widget())
        area->widget()->setAutoFillBackground(false);
}

QVBoxLayout* column(QWidget* owner, int spacing, int margin = 0) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// Unlike the layout from column(), this one has no owner yet; the caller must hand it to
// setLayout() or addLayout(), which takes ownership.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The constructor gets an empty title and zembSetPlainButtonText() sets the visible one, the same
// call refresh() uses for the send button.
ZembGlassButton* glassButton(const QString& text, const char* symbol, const char* name, QWidget* parent) {
    auto* button = new ZembGlassButton(QString(), false, parent);
    zembSetPlainButtonText(button, text);
    button->setSymbol(symbol);
    button->setFont(ZembTextStyle::font(ZembTextStyle::caption));
    button->setObjectName(name);
    return button;
}

// Puts a caption above an input and moves the input into the new group. The inputs are made
// without a parent, so this is where they gain an owner and will be deleted with the page.
QWidget* captioned(const QString& label, QWidget* input, const char* labelName, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* layout = column(group, 4);
    auto* caption = zembFeedbackLabel(label, ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold),
                                      ZembGlassTokens::textSecondary(), group);
    caption->setObjectName(labelName);
    layout->addWidget(caption);
    input->setParent(group);
    layout->addWidget(input);
    return group;
}

// Goes by the last extension in lower case, not by the bytes: "Shot.JPEG" gives image/jpeg. An
// unlisted or missing extension ends up as image/png.
std::string mimeTypeFor(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "webp")
        return "image/webp";
    if (extension == "gif")
        return "image/gif";
    return "image/png";
}

// Blocks in a modal dialog until the user is done. Cancelling yields an empty list, turned into
// nullopt so the caller can stop before touching the screenshots.
std::optional<QStringList> chooseImageFiles(QWidget* parent) {
    const QStringList files = QFileDialog::getOpenFileNames(
        parent, QString(), QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif)"));
    if (files.isEmpty())
        return std::nullopt;
    return files;
}

}  // namespace

// Runs the whole change before the signal, so several fields set in one call reach refresh()
// together and no half-applied step is drawn. A field set without update() would stay unseen until
// the next signal.
void ZembFeedbackSheetState::update(const std::function<void(ZembFeedbackSheetState&)>& change) {
    change(*this);
    emit changed();
}

ZembFeedbackSheet::ZembFeedbackSheet(std::string appName, ZembAppVersion version, ZembProductPalette palette,
                                     ZembLanguage language, std::optional<std::string> baseURL,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      appName_(std::move(appName)),
      version_(std::move(version)),
      palette_(palette),
      language_(language),
      baseURL_(std::move(baseURL)),
      onClose_(std::move(onClose)),
      state_(new ZembFeedbackSheetState(this)),
      chooser_(&chooseImageFiles) {
    setMinimumSize(minimumPageSize);

    auto* ground = new ZembGroundBackground(palette_, this);
    column(this, 0)->addWidget(ground);
    scroll_ = new QScrollArea(ground);
    scroll_->setObjectName("feedbackScroll");
    // The page takes the viewport's width, which together with the hidden horizontal bar makes the
    // long labels wrap instead of running off to the side.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column(ground, 0)->addWidget(scroll_);
    buildPage();

    // Connected after buildPage(), because refresh() dereferences widgets that the build creates;
    // the direct call below then shows the initial state.
    connect(state_, &ZembFeedbackSheetState::changed, this, &ZembFeedbackSheet::refresh);
    refresh();
}

void ZembFeedbackSheet::buildPage() {
    // Set on the sheet itself; child widgets inherit the direction, so the new page is mirrored
    // for right-to-left languages without further work.
    setLayoutDirection(language_.layoutDirection() == ZembLayoutDirection::rightToLeft ? Qt::RightToLeft
                                                                                       : Qt::LeftToRight);
    // These describe the old page. Its tiles are about to be deleted, and a kept id list would
    // make refreshScreenshots() believe the new, empty strip already shows the screenshots.
    kindTiles_.clear();
    shownScreenshotIDs_.clear();
    auto* page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    page->setAutoFillBackground(false);
    auto* pageLayout = column(page, 16, 20);
    pageLayout->addWidget(makeHeader());
    composer_ = makeComposer();
    receiptCard_ = makeReceiptCard();
    pageLayout->addWidget(composer_);
    pageLayout->addWidget(receiptCard_);
    // Takes up spare height below the cards, so a short page, such as the receipt, stays at the
    // top.
    pageLayout->addStretch(1);
    scroll_->setWidget(page);  // the previous page goes with it
    makeSeeThrough(scroll_);
}

// Rebuilding drops the old widgets along with their focus and cursor positions, so an unchanged
// language returns early.
void ZembFeedbackSheet::setLanguage(ZembLanguage language) {
    if (language == language_)
        return;
    language_ = language;
    // The texts are built with the page; everything entered lives in the state and stays.
    buildPage();
    refresh();
}

// The wording is fixed when this is called, so a label holds its language until the page is
// rebuilt or refresh() sets it again.
QString ZembFeedbackSheet::text(std::string_view en, std::string_view tr) const {
    return qs(zembText(en, tr, std::nullopt, language_));
}

QString ZembFeedbackSheet::emailPlaceholder(ZembLanguage language) {
    return qs(zembText("you@example.com", "adiniz@example.com", std::nullopt, language));
}

QWidget* ZembFeedbackSheet::makeHeader() {
    auto* header = new QWidget;
    auto* layout = row(12);
    header->setLayout(layout);
    // An app name that resolves to no product falls back to the currentApp() mark.
    const auto product = ZembAppIdentity::resolve(appName_);
    auto* mark = new ZembBrandMark(28, product ? ZembBrandMarkStyle::app(*product) : ZembBrandMarkStyle::currentApp(),
                                   header);
    mark->setObjectName("feedbackBrandMark");
    layout->addWidget(mark, 0, Qt::AlignTop);

    auto* texts = new QWidget(header);
    auto* textColumn = column(texts, 4);
    auto* title = zembFeedbackLabel(text("We continuously improve our programs by listening to you",
                                         "Sizi dinleyerek programlarımızı sürekli geliştiriyoruz"),
                                    ZembTextStyle::systemFont(16, QFont::Bold), Qt::white, texts);
    title->setObjectName("feedbackTitle");
    title->setWordWrap(true);
    const std::string name = appName_;
    // Both languages are filled in first and zembText() then picks one; {0} stands for the app
    // name in both.
    auto* subtitle = zembFeedbackLabel(
        qs(zembText(zembTemplate("Spotted a bug in {0}, have a feature wish, or a new app idea? Share your "
                                 "email and an optional screenshot.",
                                 {name}),
                    zembTemplate("{0} içinde bir hata mı gördünüz, özellik öneriniz ya da yeni bir program "
                                 "fikriniz mi var? E-postanız ve ekran görüntüsüyle bize yazın.",
                                 {name}),
                    std::nullopt, language_)),
        ZembTextStyle::font(ZembTextStyle::caption), ZembGlassTokens::textSecondary(), texts);
    subtitle->setObjectName("feedbackSubtitle");
    subtitle->setWordWrap(true);
    textColumn->addWidget(title);
    textColumn->addWidget(subtitle);
    layout->addWidget(texts, 1, Qt::AlignTop);

    // Without a close callback there is nothing to call, so the button and its Escape shortcut are
    // left out; the receipt's Done button follows the same rule.
    if (onClose_) {
        auto* close = new ZembFeedbackSymbolButton("xmark.circle.fill", 18, ZembGlassTokens::textSecondary(), header);
        close->setObjectName("feedbackClose");
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        connect(close, &QAbstractButton::clicked, this, [this] { onClose_(); });
        layout->addWidget(close, 0, Qt::AlignTop);
    }
    return header;
}

// One widget holds the whole form, so refresh() can trade it for the receipt card with a single
// setVisible(). The parts fill member pointers such as email_ and errorBanner_ on the way.
QWidget* ZembFeedbackSheet::makeComposer() {
    auto* composer = new QWidget;
    composer->setObjectName("feedbackComposer");
    auto* layout = column(composer, 14);
    layout->addWidget(makeKindCard());
    layout->addWidget(makeFieldsCard());
    layout->addWidget(makeScreenshotsCard());
    layout->addWidget(makeErrorBanner());
    layout->addWidget(makeActionRow());
    return composer;
}

QWidget* ZembFeedbackSheet::makeKindCard() {
    auto* content = new QWidget;
    auto* layout = column(content, 10);
    auto* heading = zembFeedbackLabel(text("What is this about?", "Konu türü"),
                                      ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold),
                                      ZembGlassTokens::textSecondary(), content);
    heading->setObjectName("feedbackKindHeading");
    layout->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    const QColor accent = zembQColor(palette_.accentColor());
    int index = 0;
    for (ZembFeedbackKind kind : ZembFeedbackKinds::allCases) {
        auto* tile = new ZembFeedbackKindTile(kind, language_, accent, content);
        // Data and length are passed together, so the raw value needs no terminating null.
        tile->setObjectName("feedbackKind-" + QString::fromUtf8(ZembFeedbackKinds::rawValue(kind).data(),
                                                                 ZembFeedbackKinds::rawValue(kind).size()));
        // The click just records the kind; refresh() then checks the matching tile and unchecks
        // the others, which keeps one choice at a time.
        connect(tile, &QAbstractButton::clicked, this, [this, kind] {
            state_->update([kind](ZembFeedbackSheetState& state) { state.kind = kind; });
        });
        // Two columns filled row by row: index 3 lands in row 1, column 1.
        grid->addWidget(tile, index / 2, index % 2);
        kindTiles_.push_back(tile);
        ++index;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    return new ZembGlassCard(14, 14, content);
}

QWidget* ZembFeedbackSheet::makeFieldsCard() {
    auto* content = new QWidget;
    auto* layout = column(content, 12);
    // Builds an input tied to one string of the state, named by a member pointer so the three
    // fields share this code. textEdited is emitted for typing but not for setText(), so refresh()
    // can write into the field without starting another update.
    auto lineEdit = [this](const char* name, const QString& placeholder, std::string ZembFeedbackSheetState::*field) {
        auto* edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& value) {
            state_->update([&](ZembFeedbackSheetState& state) { state.*field = value.toStdString(); });
        });
        return edit;
    };
    email_ = lineEdit("feedbackEmail", emailPlaceholder(language_), &ZembFeedbackSheetState::email);
    senderName_ = lineEdit("feedbackSenderName", text("Optional", "Opsiyonel"), &ZembFeedbackSheetState::senderName);
    subject_ = lineEdit("feedbackSubject", text("Summarize in one line…", "Konuyu tek cümlede özetleyin…"),
                        &ZembFeedbackSheetState::subject);

    auto* people = row(10);
    // Both groups get stretch 1, so email and name share the row's width.
    people->addWidget(captioned(text("Your Email *", "E-posta Adresiniz *"), email_, "feedbackEmailLabel", content), 1);
    people->addWidget(captioned(text("Name (optional)", "Adınız (opsiyonel)"), senderName_, "feedbackSenderNameLabel",
                                content),
                      1);
    layout->addLayout(people);
    layout->addWidget(captioned(text("Short Title *", "Kısa Başlık *"), subject_, "feedbackSubjectLabel", content));

    // The details editor: 13-point text on its own surface1 plate, padded 6.
    // In a scrolling page the editor keeps its least height and scrolls its own text.
    auto* plate = new ZembFeedbackPlate(8, ZembGlassTokens::surface1(), ZembGlassTokens::borderSubtle());
    message_ = new QPlainTextEdit(plate);
    message_->setFixedHeight(105);
    message_->setObjectName("feedbackMessage");
    message_->setFrameShape(QFrame::NoFrame);
    message_->setFont(ZembTextStyle::systemFont(13, QFont::Normal));
    // The viewport fill and the style sheet background are both switched off, since either would
    // hide the plate's colour.
    message_->viewport()->setAutoFillBackground(false);
    message_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
    column(plate, 0, 6)->addWidget(message_);
    // textChanged also fires for the setPlainText() in refresh(), unlike the line edits'
    // textEdited. By then the state already holds that text, so the comparison ends the round trip
    // instead of updating again.
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string value = message_->toPlainText().toStdString();
        if (value != state_->message)
            state_->update([&](ZembFeedbackSheetState& state) { state.message = value; });
    });
    layout->addWidget(captioned(text("Details *", "Detaylar / Fikriniz *"), plate, "feedbackMessageLabel", content));
    return new ZembGlassCard(14, 14, content);
}

QWidget* ZembFeedbackSheet::makeScreenshotsCard() {
    auto* content = new QWidget;
    auto* layout = column(content, 10);
    auto* heading = row(8);
    const QFont headingFont = ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold);
    heading->addWidget(new ZembFeedbackSymbolView("photo.on.rectangle.angled", 13, Qt::white, content));
    auto* title = zembFeedbackLabel(text("Screenshots (optional, up to 5)", "Ekran Görüntüleri (opsiyonel, en fazla 5)"),
                                    headingFont, Qt::white, content);
    title->setObjectName("feedbackScreenshotsHeading");
    heading->addWidget(title);
    heading->addStretch(1);
    auto* paste = glassButton(text("Paste Clipboard", "Panodan Yapıştır"), "doc.on.clipboard", "feedbackPaste", content);
    auto* choose = glassButton(text("Choose Image…", "Görsel Seç…"), "plus.circle", "feedbackChoose", content);
    connect(paste, &QAbstractButton::clicked, this, &ZembFeedbackSheet::pasteFromClipboard);
    connect(choose, &QAbstractButton::clicked, this, &ZembFeedbackSheet::pickScreenshotsFromDisk);
    heading->addWidget(paste);
    heading->addWidget(choose);
    layout->addLayout(heading);

    // Starts empty; refresh() shows it once statusHint has a text.
    hint_ = zembFeedbackLabel(QString(), ZembTextStyle::font(ZembTextStyle::caption2), ZembGlassTokens::textSecondary(),
                              content);
    hint_->setObjectName("feedbackHint");
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    auto* strip = new QScrollArea(content);
    strip->setObjectName("feedbackScreenshotStrip");
    // No bars are shown, and refreshScreenshots() sets the strip's height to fit the tiles.
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    auto* tiles = new QWidget;
    tiles->setAttribute(Qt::WA_TranslucentBackground);
    screenshotRow_ = row(10);
    // This stretch stays the last item of the row: it pushes the tiles to the leading side, and
    // refreshScreenshots() counts on it when it clears and refills the row.
    screenshotRow_->addStretch(1);
    tiles->setLayout(screenshotRow_);
    strip->setWidget(tiles);
    makeSeeThrough(strip);
    screenshotStrip_ = strip;
    layout->addWidget(strip);
    return new ZembGlassCard(14, 14, content);
}

// Made without a parent; the composer's layout adopts it. The text starts empty, and refresh()
// takes both wording and visibility from errorMessage.
QWidget* ZembFeedbackSheet::makeErrorBanner() {
    QColor fill = ZembGlassTokens::danger();
    // At 0.22 the danger colour is a tint that the ground shows through.
    fill.setAlphaF(0.22f);
    errorBanner_ = new ZembFeedbackPlate(10, fill, Qt::transparent);
    errorBanner_->setObjectName("feedbackErrorBanner");
    auto* layout = new QHBoxLayout(errorBanner_);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(new ZembFeedbackSymbolView("exclamationmark.triangle.fill", 14, ZembGlassTokens::warning(),
                                                 errorBanner_));
    errorText_ = zembFeedbackLabel(QString(), ZembTextStyle::font(ZembTextStyle::caption), Qt::white, errorBanner_);
    errorText_->setObjectName("feedbackErrorText");
    errorText_->setWordWrap(true);
    layout->addWidget(errorText_, 1);
    return errorBanner_;
}

QWidget* ZembFeedbackSheet::makeActionRow() {
    auto* actions = new QWidget;
    auto* layout = row(10);
    actions->setLayout(layout);
    auto* browser = glassButton(text("Open in Browser", "Tarayıcıda Aç"), "safari", "feedbackOpenInBrowser", actions);
    // Reads the kind at click time, so the last chosen tile counts. The typed texts and
    // screenshots are not handed over.
    connect(browser, &QAbstractButton::clicked, this, [this] {
        ZembFeedbackService::openInBrowser(appName_, version_, state_->kind, language_, baseURL_);
    });
    layout->addWidget(browser);
    layout->addStretch(1);
    // For an app named Demo at short version 1.4 the line reads "Demo v1.4".
    auto* versionLine =
        zembFeedbackLabel(qs(appName_ + " v" + version_.shortVersion),
                          zembFeedbackMonospaced(ZembTextStyle::font(ZembTextStyle::caption2)), ZembGlassTokens::textMuted(),
                          actions);
    versionLine->setObjectName("feedbackVersionLine");
    layout->addWidget(versionLine);
    // Built with the idle title; refresh() swaps it for the sending title and back.
    send_ = new ZembFeedbackProminentButton(text("Send Feedback", "Geri Bildirimi Gönder"),
                                            zembQColor(palette_.accentColor()), actions);
    send_->setObjectName("feedbackSend");
    connect(send_, &QAbstractButton::clicked, this, &ZembFeedbackSheet::submitFeedback);
    layout->addWidget(send_);
    return actions;
}

// Built along with the form though no receipt exists yet, so the message, reference and count
// labels start empty and refresh() fills them once the state has a receipt.
QWidget* ZembFeedbackSheet::makeReceiptCard() {
    auto* content = new QWidget;
    auto* layout = column(content, 12);
    auto* thanks = row(8);
    thanks->addWidget(new ZembFeedbackSymbolView("checkmark.seal.fill", 22, ZembGlassTokens::success(), content));
    auto* title = zembFeedbackLabel(text("Thank you for sharing!", "Zaman ayırıp yazdığınız için teşekkürler!"),
                                    ZembTextStyle::font(ZembTextStyle::headline), Qt::white, content);
    title->setObjectName("feedbackReceiptTitle");
    thanks->addWidget(title, 1);
    layout->addLayout(thanks);

    receiptMessage_ = zembFeedbackLabel(QString(), ZembTextStyle::font(ZembTextStyle::callout),
                                        ZembGlassTokens::textSecondary(), content);
    receiptMessage_->setObjectName("feedbackReceiptMessage");
    receiptMessage_->setWordWrap(true);
    layout->addWidget(receiptMessage_);

    auto* details = row(10);
    auto* badge = new ZembFeedbackPlate(8, ZembGlassTokens::surface2(), Qt::transparent, content);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(10, 5, 10, 5);
    receiptReference_ = zembFeedbackLabel(
        QString(), zembFeedbackMonospaced(ZembTextStyle::font(ZembTextStyle::caption, QFont::Bold)), Qt::white, badge);
    receiptReference_->setObjectName("feedbackReference");
    badgeLayout->addWidget(receiptReference_);
    details->addWidget(badge);
    receiptCount_ = zembFeedbackLabel(QString(), ZembTextStyle::font(ZembTextStyle::caption),
                                      ZembGlassTokens::textSecondary(), content);
    receiptCount_->setObjectName("feedbackAttachmentCount");
    details->addWidget(receiptCount_);
    details->addStretch(1);
    layout->addLayout(details);

    auto* buttons = row(8);
    auto* another = glassButton(text("Send Another Note", "Yeni Bildirim Gönder"), "", "feedbackSendAnother", content);
    connect(another, &QAbstractButton::clicked, this, &ZembFeedbackSheet::sendAnother);
    buttons->addWidget(another);
    buttons->addStretch(1);
    if (onClose_) {
        auto* done = new ZembFeedbackProminentButton(text("Done", "Tamam"), zembQColor(palette_.accentColor()), content);
        done->setObjectName("feedbackDone");
        connect(done, &QAbstractButton::clicked, this, [this] { onClose_(); });
        buttons->addWidget(done);
    }
    layout->addSpacing(4);
    layout->addLayout(buttons);
    auto* card = new ZembGlassCard(20, 14, content);
    card->setObjectName("feedbackReceiptCard");
    return card;
}

// Brings the widgets in line with the state and changes no state itself, so it can run after any
// update, however small. It needs a finished page, because it uses the widget pointers without
// checking them.
void ZembFeedbackSheet::refresh() {
    const ZembFeedbackSheetState& state = *state_;
    // Form and receipt exclude each other: the presence of a receipt decides which is shown.
    composer_->setVisible(!state.receipt);
    receiptCard_->setVisible(state.receipt.has_value());

    for (ZembFeedbackKindTile* tile : kindTiles_)
        tile->setChecked(tile->kind() == state.kind);
    QString storage;
    // A field is written when it differs from the state. While the user types the two already
    // match, and an unconditional setText() would throw the cursor to the end at each keystroke.
    if (email_->text() != fromStd(state.email, storage))
        email_->setText(storage);
    if (senderName_->text() != fromStd(state.senderName, storage))
        senderName_->setText(storage);
    if (subject_->text() != fromStd(state.subject, storage))
        subject_->setText(storage);
    if (message_->toPlainText() != fromStd(state.message, storage))
        message_->setPlainText(storage);

    hint_->setVisible(state.statusHint.has_value());
    hint_->setText(qs(state.statusHint.value_or("")));
    refreshScreenshots();
    errorBanner_->setVisible(state.errorMessage.has_value());
    errorText_->setText(qs(state.errorMessage.value_or("")));

    // Disabling the button keeps a second submission from starting while one is under way;
    // submitFeedback() relies on this.
    send_->setEnabled(!state.isSubmitting);
    send_->setBusy(state.isSubmitting);
    zembSetPlainButtonText(send_, state.isSubmitting ? text("Sending…", "Gönderiliyor…") : text("Send Feedback", "Geri Bildirimi Gönder"));

    // Without a receipt the labels keep their old texts, which does not show, since the card is
    // hidden.
    if (state.receipt) {
        receiptMessage_->setText(qs(state.receipt->message));
        const std::string reference = state.receipt->referenceCode;
        receiptReference_->setText(
            text(zembTemplate("Reference: {0}", {reference}), zembTemplate("Takip Kodu: {0}", {reference})));
        // A note sent without screenshots hides the count instead of showing zero.
        receiptCount_->setVisible(state.receipt->attachmentsCount >= 1);
        receiptCount_->setText(QStringLiteral("📷 ") + qs(ZembNumberFormat::integer(state.receipt->attachmentsCount)));
    }
}

// Rebuilds the strip when the ordered list of ids differs from the one shown. refresh() also runs
// as the user types, so without this check the tiles would be recreated at each character.
void ZembFeedbackSheet::refreshScreenshots() {
    const auto& screenshots = state_->screenshots;
    std::vector<std::string> ids;
    for (const ZembFeedbackScreenshot& screenshot : screenshots)
        ids.push_back(screenshot.id);
    screenshotStrip_->setVisible(!screenshots.empty());
    if (ids == shownScreenshotIDs_)
        return;
    shownScreenshotIDs_ = ids;
    // Leaves the one trailing stretch. takeAt() hands over the layout item, which does not own its
    // widget, so both are deleted.
    while (screenshotRow_->count() > 1) {
        QLayoutItem* item = screenshotRow_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int position = 0;
    for (const ZembFeedbackScreenshot& screenshot : screenshots) {
        auto* tile = new ZembFeedbackScreenshotTile(screenshot);
        tile->setObjectName("feedbackScreenshotTile");
        // A copied id still finds its screenshot after the vector moves its elements or a removal
        // shifts them, where a reference or a position would not.
        const std::string id = screenshot.id;
        connect(tile->removeButton(), &QAbstractButton::clicked, this, [this, id] {
            state_->update([&](ZembFeedbackSheetState& state) {
                std::erase_if(state.screenshots, [&](const ZembFeedbackScreenshot& shot) { return shot.id == id; });
            });
        });
        // Inserted ahead of the stretch in state order: two screenshots take places 0 and 1 and
        // the stretch moves to 2.
        screenshotRow_->insertWidget(position++, tile, 0, Qt::AlignVCenter);
    }
    // Measured after the new tiles are in the row, so the strip is as tall as the tallest of them.
    const int height = screenshots.empty() ? 0 : screenshotRow_->sizeHint().height();
    screenshotStrip_->setFixedHeight(height);
}

// Clears the old error, then stops at the first obstacle: a full list, no usable image, or too
// many bytes. Checking for room first avoids reading and converting a clipboard image that could
// not be kept.
void ZembFeedbackSheet::pasteFromClipboard() {
    state_->update([](ZembFeedbackSheetState& state) { state.errorMessage.reset(); });
    if (state_->screenshots.size() >= ZembFeedbackService::maxScreenshots) {
        state_->update([](ZembFeedbackSheetState& state) {
            state.errorMessage = ZembFeedbackError::tooManyScreenshots(ZembFeedbackService::maxScreenshots).description();
        });
        return;
    }
    std::optional<ZembFeedbackScreenshot> pasted = ZembFeedbackService::readScreenshotFromPasteboard();
    if (!pasted) {
        const std::string hint = text("No image found on the clipboard right now. Take a screenshot first, then click Paste.",
                                      "Panoda görsel bulunamadı. Önce ekran görüntüsü alıp ardından Panodan Yapıştır'a "
                                      "tıklayın.")
                                     .toStdString();
        // A clipboard without an image is a hint, not an error, so the error banner stays hidden.
        state_->update([&](ZembFeedbackSheetState& state) { state.statusHint = hint; });
        return;
    }
    // An image of exactly maxScreenshotBytes is accepted. The size is that of the PNG, which may
    // differ from the image's size in its original format.
    if (pasted->data.size() > ZembFeedbackService::maxScreenshotBytes) {
        state_->update([](ZembFeedbackSheetState& state) {
            state.errorMessage = ZembFeedbackError::screenshotTooLarge(5).description();
        });
        return;
    }
    const std::string hint = text("Screenshot pasted from clipboard.", "Panodaki ekran görüntüsü eklendi.").toStdString();
    // Image and hint go into one update, which also replaces an earlier hint about a clipboard
    // without an image.
    state_->update([&](ZembFeedbackSheetState& state) {
        state.screenshots.push_back(std::move(*pasted));
        state.statusHint = hint;
    });
}

// Takes the files that fit and reports a problem beside them, so one bad file does not cost the
// user the others. Results gather in local variables and reach the state in one update at the end.
void ZembFeedbackSheet::pickScreenshotsFromDisk() {
    state_->update([](ZembFeedbackSheetState& state) { state.errorMessage.reset(); });
    // The dialog can be cancelled; then the old error is already gone and nothing else changes.
    const std::optional<QStringList> paths = chooser_(this);
    if (!paths)
        return;
    std::optional<std::string> failure;
    std::vector<ZembFeedbackScreenshot> added;
    // Counted once the chooser has returned; added is counted separately, since the state does not
    // grow during the loop.
    const std::size_t already = state_->screenshots.size();
    for (const QString& path : *paths) {
        // With a limit of 5 and 3 screenshots present, two files are added and the next one sets
        // the failure and ends the loop.
        if (already + added.size() >= ZembFeedbackService::maxScreenshots) {
            failure = ZembFeedbackError::tooManyScreenshots(ZembFeedbackService::maxScreenshots).description();
            break;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The size is known before reading, and the read is bounded, so a huge file or a
        // device that never ends is refused without being loaded.
        constexpr auto limit = static_cast<qint64>(ZembFeedbackService::maxScreenshotBytes);
        // An oversized file is passed over and the loop goes on, so smaller files after it still
        // get in; the last failure recorded is the one shown.
        if (file.size() > limit) {
            failure = ZembFeedbackError::screenshotTooLarge(5).description();
            continue;
        }
        // The one extra byte separates a file that just fits from a longer one: limit + 1 bytes
        // means there was more than allowed, which also catches a size() that reported too little.
        const QByteArray data = file.read(limit + 1);
        // Empty covers both an empty file and a failed read; neither records a failure.
        if (data.isEmpty())
            continue;
        if (data.size() > limit) {
            failure = ZembFeedbackError::screenshotTooLarge(5).description();
            continue;
        }
        added.push_back(ZembFeedbackScreenshot::make(QFileInfo(path).fileName().toStdString(), mimeTypeFor(path),
                                                     std::vector<std::uint8_t>(data.begin(), data.end())));
    }
    // Runs even if nothing was added, so that a failure still reaches the banner.
    state_->update([&](ZembFeedbackSheetState& state) {
        for (ZembFeedbackScreenshot& screenshot : added)
            state.screenshots.push_back(std::move(screenshot));
        if (failure)
            state.errorMessage = failure;
    });
}

// Marks the sheet as sending and passes the current entries to the service; the outcome arrives in
// the callback. The form stays in place meanwhile, with the send button disabled by refresh().
void ZembFeedbackSheet::submitFeedback() {
    state_->update([](ZembFeedbackSheetState& state) {
        state.errorMessage.reset();
        state.isSubmitting = true;
    });
    const ZembFeedbackSheetState& state = *state_;
    // Email, name, title and details stand side by side as plain strings, so a swapped pair would
    // compile unnoticed.
    ZembFeedbackSubmission note{appName_,         version_,      state.kind,        state.email, state.senderName,
                                state.subject,    state.message, state.screenshots, language_,   baseURL_};
    // The answer comes back through Qt's event loop; a sheet closed meanwhile drops it.
    QPointer<ZembFeedbackSheetState> target(state_);
    // The service gets two functions: the first handles the result, the second carries work to the
    // application's thread, where the state and its widgets may be touched.
    ZembFeedbackService::submit(
        std::move(note),
        [target](ZembFeedbackResult result) {
            if (!target)
                return;
            // Both outcomes end the sending state, which enables the button again. A receipt makes
            // refresh() swap the cards; an error leaves the entries untouched, so the user can
            // correct them and send again.
            target->update([&](ZembFeedbackSheetState& state) {
                state.isSubmitting = false;
                if (auto* receipt = std::get_if<ZembFeedbackReceipt>(&result)) {
                    state.receipt = *receipt;
                } else {
                    // std::get throws if the variant holds another type, so this relies on a
                    // result being either a receipt or an error.
                    state.errorMessage = std::get<ZembFeedbackError>(result).description();
                }
            });
        },
        [](ZembMainThread::Work work) {
            // QueuedConnection runs the work from the event loop of the application object's
            // thread, whichever thread calls this. Once the application object is gone there is no
            // loop to run it, and the work is dropped.
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
        });
}

// Dropping the receipt brings the form back. Kind, email and name are kept for the next note,
// while title, details and screenshots start empty; refresh() carries the cleared strings into the
// inputs.
void ZembFeedbackSheet::sendAnother() {
    state_->update([](ZembFeedbackSheetState& state) {
        state.receipt.reset();
        state.subject.clear();
        state.message.clear();
        state.screenshots.clear();
        state.errorMessage.reset();
    });
}

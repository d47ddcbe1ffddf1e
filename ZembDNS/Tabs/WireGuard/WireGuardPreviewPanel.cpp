/*
 * Shows a rendered configuration either as read-only text or as a QR code, with the validation
 * result below. The constructor builds both boxes once; showDraft() then picks one by whether it
 * was given a QR code, and fills in the texts for the language. It is meant to be called again for
 * each new state, so it compares with what is already shown and skips costly or disturbing
 * updates. The issue rows are rebuilt by showIssues(), which showDraft() calls in both modes.
 */
#include "ZembDNS/Tabs/WireGuard/WireGuardPreviewPanel.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Tabs/WireGuard/WireGuardFieldText.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardLabeledField.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSQRCodeRenderer.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

// Black at 0.28 in a rounded rectangle of radius 10, bordered inside with borderSubtle.
QFrame* makeBox(const char* objectName) {
    // Has no parent yet; adding the box to the panel's column gives it one.
    auto* box = new QFrame;
    box->setObjectName(QString::fromLatin1(objectName));
    // The "#name" selector limits the style to this box, so its children do not inherit the
    // border. The alpha follows from 0.28 × 255 = 71.4, written as 71.
    box->setStyleSheet(QStringLiteral("#%1 { background: rgba(0, 0, 0, 71); border: 1px solid %2; border-radius: 10px; }")
                           .arg(QString::fromLatin1(objectName), wireGuardStyleColour(ZembGlassTokens::borderSubtle())));
    return box;
}

// Takes the list by value and clears the IDs in that copy, so two lists with the same findings
// compare equal even when their IDs differ. The caller's list keeps its IDs.
std::vector<WireGuardValidationIssue> withoutIDs(std::vector<WireGuardValidationIssue> issues) {
    for (auto& issue : issues)
        issue.id.clear();
    return issues;
}

}  // namespace

// Most texts are left empty here and both boxes start out unhidden, so showDraft() has to run
// before the panel makes sense to a user.
WireGuardPreviewPanel::WireGuardPreviewPanel(VEZIzarevViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel) {
    setObjectName(QStringLiteral("wireGuardPreviewPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    title_ = makeZembDNSPlainLabel(this, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    title_->setFont(ZembTextStyle::font(ZembTextStyle::caption, QFont::Bold));
    title_->setObjectName(QStringLiteral("previewTitle"));
    header->addWidget(title_);
    header->addStretch(1);
    copy_ = new ZembGlassButton(QString(), false, this);
    copy_->setObjectName(QStringLiteral("copyConfButton"));
    copy_->setSymbol("doc.on.doc");
    copy_->setFont(ZembTextStyle::font(ZembTextStyle::caption));
    connect(copy_, &QAbstractButton::clicked, this, &WireGuardPreviewPanel::copyConf);
    header->addWidget(copy_);
    column->addLayout(header);

    previewBox_ = makeBox("previewBox");
    previewBox_->setFixedHeight(210);
    auto* previewLayout = new QVBoxLayout(previewBox_);
    // One pixel on each side keeps the text area from painting over the box's border.
    previewLayout->setContentsMargins(1, 1, 1, 1);
    preview_ = new QPlainTextEdit(previewBox_);
    preview_->setObjectName(QStringLiteral("confPreview"));
    preview_->setReadOnly(true);  // selectable, not editable
    preview_->setFrameShape(QFrame::NoFrame);
    preview_->setFont(zembDNSMonospacedFont(11));
    ZembQtLayoutDirection::keepLeftToRight(*preview_);  // a configuration file
    // A bar that is always there keeps the text width constant, so lines do not wrap anew when the
    // content grows past the box.
    preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long keys wrap rather than scroll sideways; the text itself stays verbatim.
    preview_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    preview_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_->document()->setDocumentMargin(9);
    preview_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }"
                       "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }"
                       "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 3px; "
                       "min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(wireGuardStyleColour(ZembGlassTokens::textPrimary())));
    previewLayout->addWidget(preview_);
    column->addWidget(previewBox_);

    qrBox_ = makeBox("qrPanel");
    auto* qrFrame = new QHBoxLayout(qrBox_);
    qrFrame->setContentsMargins(10, 10, 10, 10);
    qrFrame->addStrut(224);  // at least 224 high inside, the code never squeezed
    auto* qrColumn = new QVBoxLayout;
    qrFrame->addLayout(qrColumn);
    qrColumn->setSpacing(8);
    qrColumn->addStretch(1);
    qrPlate_ = new QFrame(qrBox_);
    qrPlate_->setObjectName(QStringLiteral("qrPlate"));
    qrPlate_->setStyleSheet(QStringLiteral("#qrPlate { background: white; border-radius: 10px; }"));
    auto* plateLayout = new QVBoxLayout(qrPlate_);
    plateLayout->setContentsMargins(10, 10, 10, 10);
    qrLabel_ = new QLabel(qrPlate_);
    qrLabel_->setObjectName(QStringLiteral("qrImage"));
    // The plate below is 20 larger than the label, for the layout's margin of 10 on each side.
    // Change these numbers together.
    qrLabel_->setFixedSize(qrShownSide, qrShownSide);
    qrPlate_->setFixedSize(qrShownSide + 20, qrShownSide + 20);  // never squeezed: a cut code does not scan
    plateLayout->addWidget(qrLabel_);
    qrColumn->addWidget(qrPlate_, 0, Qt::AlignHCenter);
    // In the plate's place when the configuration does not fit a QR code.
    qrTooLarge_ = makeZembDNSPlainLabel(qrBox_, ZembTextStyle::callout, ZembGlassTokens::textPrimary());
    qrTooLarge_->setObjectName(QStringLiteral("qrTooLarge"));
    qrTooLarge_->setAlignment(Qt::AlignHCenter);
    qrTooLarge_->setWordWrap(true);
    qrColumn->addWidget(qrTooLarge_);
    qrWarning_ = makeZembDNSPlainLabel(qrBox_, ZembTextStyle::caption2, ZembGlassTokens::warning());
    qrWarning_->setObjectName(QStringLiteral("qrWarning"));
    qrWarning_->setAlignment(Qt::AlignHCenter);
    qrWarning_->setWordWrap(true);
    qrColumn->addWidget(qrWarning_);
    // With the stretch at the top, this centres the code or its replacement text vertically in the
    // box.
    qrColumn->addStretch(1);
    column->addWidget(qrBox_);

    issueList_ = new QWidget(this);
    issueList_->setObjectName(QStringLiteral("issueList"));
    issueRows_ = new QVBoxLayout(issueList_);
    issueRows_->setContentsMargins(0, 0, 0, 0);
    issueRows_->setSpacing(4);
    column->addWidget(issueList_);
    allValid_ = new ZembSymbolLabel("checkmark.seal.fill", QString(), ZembTextStyle::font(ZembTextStyle::caption),
                                    ZembGlassTokens::success(), this);
    allValid_->setObjectName(QStringLiteral("allValid"));
    column->addWidget(allValid_);
}

QWidget* WireGuardPreviewPanel::qrPlate() const {
    // Defined here because turning a QFrame pointer into a QWidget pointer needs the full QFrame
    // class, which this file includes.
    return qrPlate_;
}

void WireGuardPreviewPanel::showDraft(const std::string& renderedText,
                                      const std::vector<WireGuardValidationIssue>& issues,
                                      ZembLanguage language,
                                      const VEZIzarevWireGuardEditor::WireGuardQRCode* qrCode) {
    language_ = language;
    // A null pointer selects the text preview; any other value selects the QR view, even if it
    // holds no code because the text is too large.
    const bool showQRCode = qrCode != nullptr;
    setZembDNSLabelText(title_, showQRCode ? ZembDNSStudioText::text(language, "WireGuard Mobile QR (iOS / Android)",
                                                                     "WireGuard Mobil QR (iOS / Android)")
                                           : ZembDNSStudioText::text(language, "Generated .conf Preview",
                                                                     "Oluşturulan .conf Önizleme"));
    const QString copyText = ZembDNSStudioText::text(language, "Copy", "Kopyala");
    // Compared first so that an unchanged caption causes no new layout pass.
    if (copy_->text() != copyText) {
        copy_->setText(copyText);
        copy_->updateGeometry();
    }
    const QString text = QString::fromStdString(renderedText);
    previewBox_->setVisible(!showQRCode);
    qrBox_->setVisible(showQRCode);
    if (showQRCode) {
        // Rendering is repeated when the text changed, or when there is a code but no image yet.
        // The second test covers a first call whose text equals the initial qrText_, and tries
        // again after a rendering that gave nothing.
        if (qrCode->text != qrText_ || (!qrImage_ && qrCode->code)) {
            qrText_ = qrCode->text;
            // With no code the image is emptied as well, so the picture of an earlier
            // configuration is not shown for the new text.
            qrImage_ = qrCode->code ? ZembDNSQRCodeRenderer::renderImage(*qrCode->code, qrRenderSize) : std::nullopt;
            if (qrImage_) {
                // Nearest-neighbour: every module stays a sharp square at 184 × 184. The
                // largest codes (185 pixels at one pixel a module) keep their own size:
                // shrunk, a row of modules would be lost and the code would not scan.
                const int side = std::max(qrShownSide, qrImage_->width());
                // Both sizes are set on each rendering, so the plate also shrinks back after a
                // large code. A 185-pixel image gives max(184, 185) = 185 and a plate of 205; a
                // smaller image gives 184 and 204.
                qrLabel_->setFixedSize(side, side);
                qrPlate_->setFixedSize(side + 20, side + 20);
                qrLabel_->setPixmap(
                    QPixmap::fromImage(qrImage_->scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
            }
        }
        // Visibility is set on every call, not just after a rendering, and follows the stored
        // image. The label may still hold an old pixmap, but without an image the plate around it
        // is hidden.
        qrPlate_->setVisible(qrImage_.has_value());
        const bool tooLarge = qrCode->isTooLarge();
        qrTooLarge_->setVisible(tooLarge);
        // Without a code there is nothing to scan: the scanning caption goes with it.
        qrWarning_->setVisible(qrImage_.has_value());
        if (tooLarge) {
            // Formatted for the language first; the same string then fills {0} in both the English
            // and the Turkish template.
            const std::string bytes =
                ZembNumberText::integer(language, static_cast<long long>(qrCode->text.size()));
            setZembDNSLabelText(
                qrTooLarge_,
                ZembDNSStudioText::text(
                    language,
                    zembTemplate("Too large for a QR code ({0} bytes): use Export or Copy", {bytes}),
                    zembTemplate("QR kod için fazla büyük ({0} bayt): Dışa Aktar'ı veya Kopyala'yı kullanın",
                                 {bytes})));
        }
        setZembDNSLabelText(qrWarning_,
                            ZembDNSStudioText::text(language,
                                                    "Scan directly inside WireGuard iOS / Android app (contains private "
                                                    "key — keep screen private).",
                                                    "WireGuard iOS / Android uygulamasından doğrudan tarayın (özel "
                                                    "anahtar içerir)."));
    } else if (preview_->toPlainText() != text) {
        // Reached only when the text differs, because setPlainText() would drop the reader's
        // selection and scroll position. While the QR code is shown the preview is not updated; it
        // catches up on the next call without a code.
        preview_->setPlainText(text);
    }
    showIssues(issues, language);
}

void WireGuardPreviewPanel::showIssues(const std::vector<WireGuardValidationIssue>& issues, ZembLanguage language) {
    // The language is part of the comparison because the rows hold translated text: the same
    // issues in another language must be built again.
    auto shown = std::make_pair(withoutIDs(issues), language);
    if (shownIssues_ == shown)
        return;
    // From here on shown has been moved from, so the loop below reads the issues parameter, which
    // still has its IDs.
    shownIssues_ = std::move(shown);
    // takeAt(0) removes the first entry until the layout is empty and returns null. It hands over
    // the layout item, and deleting that item does not delete its widget, so both are deleted.
    while (QLayoutItem* item = issueRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& issue : issues) {
        // Any severity other than error gets the warning symbol and colour, so a new severity
        // would look like a warning until it is handled here.
        const bool isError = issue.severity == WireGuardValidationSeverity::error;
        auto* row = new QWidget(issueList_);
        row->setObjectName(QStringLiteral("issueRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* symbol = new ZembSymbolLabel(isError ? "xmark.octagon.fill" : "exclamationmark.triangle.fill", QString(),
                                           ZembTextStyle::font(ZembTextStyle::caption),
                                           isError ? ZembGlassTokens::danger() : ZembGlassTokens::warning(), row);
        symbol->setObjectName(QStringLiteral("issueSymbol"));
        // Aligned to the top so the symbol stays beside the first line when the message wraps.
        layout->addWidget(symbol, 0, Qt::AlignTop);
        QLabel* text = makeZembDNSPlainLabel(row, ZembTextStyle::caption2, ZembGlassTokens::textPrimary());
        text->setObjectName(QStringLiteral("issueText"));
        text->setWordWrap(true);
        text->setText(WireGuardFieldText::issueText(issue, language));
        // The stretch gives the message all the width the symbol leaves, which sets where it
        // wraps.
        layout->addWidget(text, 1);
        issueRows_->addWidget(row);
        row->show();  // now, not on a later turn of the event loop
    }
    // Exactly one of the two is shown. A single warning is enough to hide the line that says the
    // configuration is valid.
    issueList_->setVisible(!issues.empty());
    allValid_->setVisible(issues.empty());
    // Set even while hidden, so the line is already in the current language when the last issue
    // goes away.
    allValid_->setText(ZembDNSStudioText::text(language, "WireGuard config is valid and ready to export.",
                                               "WireGuard yapılandırması geçerli ve dışa aktarmaya hazır."));
}

// Asks the view model for the copy instead of reading the preview, whose text can lag behind while
// the QR code is shown.
void WireGuardPreviewPanel::copyConf() {
    // The guarded pointer is null once the view model is destroyed; a click then does nothing.
    if (!viewModel_)
        return;
    // The private key is in it: marked secret so clipboard histories do not keep it.
    viewModel_->wireGuard().copyDraftConf();
    viewModel_->showToast(viewModel_->t("Copied WireGuard .conf", "WireGuard .conf kopyalandı"), false);
}

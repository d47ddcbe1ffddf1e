// Renders the feedback sheet in its three looks and both feedback buttons into PNGs for
// people reviewing them. Usage: QT_QPA_PLATFORM=offscreen ZembFeedbackShots <folder>

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <cstdio>

#include "ZembKit/core/Feedback/ZembFeedbackError.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackButton.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackSheet.hpp"
#include "ZembKit/ui/ZembGlassStyle.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"

namespace {

const ZembAppVersion version{"2.1.0", "45"};

// Draws a small picture with a gradient and two pale bars, and returns it as encoded PNG bytes, so
// that the sheet receives real image data without a file on disk.
std::vector<std::uint8_t> sampleImage(QColor top, QColor bottom) {
    QImage image(320, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 200);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(24, 24, 180, 18), QColor(255, 255, 255, 200));
    painter.fillRect(QRect(24, 56, 120, 12), QColor(255, 255, 255, 120));
    // The painter has to finish before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// Shows the widget and handles pending events before the grab, so that the layout is done. The
// widget stays shown and remains the caller's; a failed write is printed and returned, not thrown.
bool save(QWidget& widget, const QString& path) {
    widget.show();
    QApplication::processEvents();
    const bool saved = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const ZembProductPalette palette = ZembProductPalette::allCases().front();
    ZembGlassStyle::apply(palette);
    const QSize page(640, 860);
    // Gathers all the results, so one failed picture doesn't keep the others from being written.
    bool ok = true;

    ZembFeedbackSheet empty("ZembDNS", version, palette, ZembLanguage::en, std::nullopt, [] {});
    empty.resize(page);
    ok &= save(empty, folder + "/feedback-sheet-empty.png");

    ZembFeedbackSheet failed("ZembDNS", version, palette, ZembLanguage::en, std::nullopt, [] {});
    failed.resize(page);
    // The failed look is made by writing the sheet's state directly; nothing is sent. It has to
    // happen before save(), which photographs whatever the state holds then.
    failed.state().update([](ZembFeedbackSheetState& state) {
        state.kind = ZembFeedbackKind::bug;
        state.email = "ada@example.com";
        state.senderName = "Ada";
        state.subject = "Cache flush stays grey";
        state.message = "After switching profiles the Flush Cache button stays grey until I reopen the menu.";
        // Two pictures in different colours, so the attachments can be told apart.
        state.screenshots = {ZembFeedbackScreenshot::make("one.png", "image/png", sampleImage("#3a7bd5", "#00d2ff")),
                             ZembFeedbackScreenshot::make("two.png", "image/png", sampleImage("#8e2de2", "#4a00e0"))};
        state.statusHint = "Screenshot pasted from clipboard.";
        // Built through the error type, so the picture carries the wording that type gives in
        // English and not a copy kept here.
        state.errorMessage = ZembFeedbackError::networkFailure("Could not connect to server").description(ZembLanguage::en);
    });
    ok &= save(failed, folder + "/feedback-sheet-error.png");

    ZembFeedbackSheet receipt("ZembDNS", version, palette, ZembLanguage::en, std::nullopt, [] {});
    // The receipt is photographed at a height of 560 instead of the 860 used for the form.
    receipt.resize(QSize(page.width(), 560));
    receipt.state().update([](ZembFeedbackSheetState& state) {
        // Setting the receipt is the only change made to this otherwise empty sheet.
        state.receipt = ZembFeedbackReceipt{"ZB-7Q2K", 2, "Thank you! Your feedback has been received."};
    });
    ok &= save(receipt, folder + "/feedback-sheet-receipt.png");

    ZembGroundBackground buttons(palette);
    auto* rows = new QVBoxLayout(&buttons);
    rows->setContentsMargins(24, 24, 24, 24);
    rows->setSpacing(16);
    // One row per language, each with the icon button and the labelled one. The buttons are made
    // without a parent; they pass to the page once their row joins its layout, and are destroyed
    // with it.
    for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        row->addWidget(new ZembFeedbackButton("ZembDNS", version, ZembFeedbackKind::general, language,
                                              ZembFeedbackButtonStyle::compactIcon, std::nullopt));
        row->addWidget(new ZembFeedbackButton("ZembDNS", version, ZembFeedbackKind::general, language,
                                              ZembFeedbackButtonStyle::labeledPill, std::nullopt));
        row->addStretch(1);
        rows->addLayout(row);
    }
    // Of the 120 pixels, 48 go to margins and 16 to the gap, which leaves 28 for each of the two
    // rows.
    buttons.resize(420, 120);
    ok &= save(buttons, folder + "/feedback-buttons.png");
    return ok ? 0 : 1;
}

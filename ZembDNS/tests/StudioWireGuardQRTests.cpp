// The mobile QR view: a code a scanner reads back as the configuration, or, when the
// configuration does not fit a QR code, a plate that says so.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include "ZembDNS/tests/support/WireGuardTabTestFixture.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"

namespace {

// zbarimg's reading of a PNG holding the image.
std::string scanned(const QImage& image) {
    QTemporaryDir dir;
    const QString file = dir.filePath("code.png");
    EXPECT_TRUE(image.save(file, "PNG"));
    QProcess zbar;
    zembTestEndWithTest(zbar);
    zbar.start("zbarimg", {"--raw", "-q", file});
    EXPECT_TRUE(zbar.waitForFinished(60000));
    return zbar.readAllStandardOutput().toStdString();
}

using StudioWireGuardQR = WireGuardTabTestFixture;

}  // namespace

TEST_F(StudioWireGuardQR, ACodeThatScansOrThePlateSaysItIsTooLarge) {
    struct Case {
        const char* name;
        std::vector<std::string> allowedIPs;
        bool fits;
    };
    // As long as a split list that leaves out the private ranges (about 3 kB).
    std::vector<std::string> longSplit;
    for (int index = 0; index < 180; ++index)
        longSplit.push_back("2001:db8:" + std::to_string(1000 + index) + "::/48");
    const Case cases[] = {
        {"long split list", longSplit, false},
        {"full tunnel", {"0.0.0.0/0", "::/0"}, true},
    };
    const std::string serverKey = wgPublicKey();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WireGuardConfig stored = tunnel("Phone");
        stored.peers.front().publicKey = serverKey;
        stored.peers.front().allowedIPs = test.allowedIPs;
        config.wireGuardConfigs = {stored};
        config.selectedWireGuardConfigID = stored.id;
        openWireGuard();
        const std::string preview = part<QPlainTextEdit>(studio(), "confPreview")->toPlainText().toStdString();
        ASSERT_FALSE(preview.empty());
        press(part<QAbstractButton>(studio(), "qrButton"));

        auto* tooLarge = part<QLabel>(studio(), "qrTooLarge");
        EXPECT_EQ(shown(part<QWidget>(studio(), "qrPlate")), test.fits);
        EXPECT_EQ(shown(tooLarge), !test.fits);
        // The caption that asks to scan shows only under a code.
        auto* caption = part<QLabel>(studio(), "qrWarning");
        EXPECT_EQ(shown(caption), test.fits);
        EXPECT_TRUE(caption->text().startsWith("Scan directly inside WireGuard")) << caption->text().toStdString();
        if (test.fits) {
            const QPixmap code = part<QLabel>(studio(), "qrImage")->pixmap();
            EXPECT_EQ(scanned(code.toImage()), preview + "\n") << "zbarimg ends its one result with a newline";
        } else {
            EXPECT_TRUE(tooLarge->text().startsWith("Too large for a QR code (")) << tooLarge->text().toStdString();
            EXPECT_TRUE(tooLarge->text().endsWith(" bytes): use Export or Copy"));
            viewModel->setLanguage(ZembLanguage::tr);
            settle();
            EXPECT_TRUE(tooLarge->text().startsWith("QR kod için fazla büyük (")) << tooLarge->text().toStdString();
        }
        view.reset();
        commands.reset();
        viewModel->prepareForTermination();
        viewModel.reset();
    }
}

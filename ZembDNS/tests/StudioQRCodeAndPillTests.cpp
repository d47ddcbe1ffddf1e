/*
 * Checks the QR code renderer and the pill widgets through their public results. The renderer
 * tests go from the scale arithmetic to image sizes, then to refused input, and end with a round
 * trip through the external zbarimg program. The picker tests drive a picker through a getter and
 * a setter over a local variable, then read back which pills are tinted. Widgets need a live
 * QApplication, so the pill tests call app() before they build one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "ZembDNS/ViewModel/VEZIzarevTab.hpp"
#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/Widgets/ZembDNSQRCodeRenderer.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"

namespace {

QApplication& app() { return studioApplication(); }

// zbarimg's reading of a PNG holding the image.
std::string scanned(const QImage& image) {
    // The directory and the PNG go away when this function returns, so the scanner has to finish
    // first. The checks are EXPECT because ASSERT can't be used in a function that returns a
    // value; if zbarimg can't start, the wait fails and the caller compares against empty output.
    QTemporaryDir dir;
    const QString file = dir.filePath("code.png");
    EXPECT_TRUE(image.save(file, "PNG"));
    QProcess zbar;
    zembTestEndWithTest(zbar);
    // --raw leaves out the symbology prefix, so the output is the decoded text itself.
    zbar.start("zbarimg", {"--raw", "-q", file});
    EXPECT_TRUE(zbar.waitForFinished(60000));
    return zbar.readAllStandardOutput().toStdString();
}

}  // namespace

TEST(StudioQRCode, TheFactorIsTheWholeNumberOfTimesTheExtentFitsAndAtLeastOne) {
    struct Case {
        int extent;
        double size;
        int factor;
    } cases[] = {{33, 196, 5}, {33, 165, 5}, {33, 164.9, 4}, {33, 10, 1}, {33, 0, 1}, {29, 196, 6}, {0, 196, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ZembDNSQRCodeRenderer::scaleFactor(c.extent, c.size), c.factor) << c.extent << " at " << c.size;
}

TEST(StudioQRCode, AVersion2CodeOf33ModulesIs165PixelsAt196AndKeepsItsOwnSizeAt10) {
    // 20 bytes need version 2 at level M: 25 modules plus the quiet zone of 4 on each side.
    const std::string text = "zembdns-qr-twenty-by";
    // The image is factor times extent, not the requested size: 5 × 33 = 165.
    const auto large = ZembDNSQRCodeRenderer::renderImage(text, 196);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), QSize(165, 165));
    // Size 10 can't hold 33 modules, so the factor of 1 makes the image larger than asked.
    const auto small = ZembDNSQRCodeRenderer::renderImage(text, 10);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(33, 33));
    EXPECT_EQ(qGray(large->pixel(0, 0)), 255) << "the quiet zone is white";
}

TEST(StudioQRCode, AnEmptyTextGivesNoImageAtAnySize) {
    // Size 0 still gives a factor of 1, so it is the empty text that has to be refused.
    for (double size : {0.0, 10.0, 196.0, 4096.0})
        EXPECT_FALSE(ZembDNSQRCodeRenderer::renderImage("", size)) << size;
}

TEST(StudioQRCode, ATextTooLongForAnyVersionGivesNoImage) {
    // Lowercase letters need byte mode, where the largest QR version holds fewer than 3000 bytes.
    EXPECT_FALSE(ZembDNSQRCodeRenderer::renderImage(std::string(4000, 'x'), 196));
}

TEST(StudioQRCode, ScanningTheImageOfAWireGuardConfReadsBackExactlyThatText) {
    const std::string conf =
        "[Interface]\n"
        "PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
        "Address = 10.66.66.2/32, fd42:42:42::2/128\n"
        "DNS = 127.0.0.1\n"
        "\n"
        "[Peer]\n"
        "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
        "AllowedIPs = 0.0.0.0/1, 128.0.0.0/1, ::/1, 8000::/1\n"
        "Endpoint = vpn.example.net:51820\n"
        "PersistentKeepalive = 25";
    const auto image = ZembDNSQRCodeRenderer::renderImage(conf, 196);
    ASSERT_TRUE(image);
    EXPECT_EQ(scanned(*image), conf + "\n") << "zbarimg ends its one result with a newline";
}

TEST(StudioPillPicker, SizesFollowTheCompactFlag) {
    app();
    for (bool compact : {false, true}) {
        ZembDNSPill pill("All", compact, ZembGlassTokens::accentCyan());
        // The design's sizes in the kit's points, as its text styles convert them.
        EXPECT_DOUBLE_EQ(pill.font().pointSizeF(),
                         ZembTextStyle::systemFont(compact ? 11.0 : 11.5, QFont::Medium).pointSizeF());
        EXPECT_EQ(pill.insets().left(), compact ? 9 : 11);
    }
}

TEST(StudioPillPicker, ExactlyTheBoundOptionIsTintedAndAClickWritesThroughTheBinding) {
    app();
    const std::vector<QueryLogFilterMode> options(QueryLogFilterMode::allCases.begin(),
                                                  QueryLogFilterMode::allCases.end());
    // Declared before the picker, whose callbacks capture it by reference, so it outlives them.
    QueryLogFilterMode bound = QueryLogFilterMode::cached;
    int writes = 0;
    const QColor accent(56, 232, 255);
    std::unique_ptr<ZembDNSPillPicker> picker(makePillPicker<QueryLogFilterMode>(
        options, [](QueryLogFilterMode mode) { return QString::fromUtf8(mode.rawValue()); },
        [&] { return bound; },
        [&](QueryLogFilterMode mode) {
            bound = mode;
            ++writes;
        },
        true, accent));
    // A pill counts as tinted when its fill isn't fully transparent.
    const auto tinted = [&] {
        std::vector<int> indexes;
        for (std::size_t i = 0; i < picker->pills().size(); ++i)
            if (picker->pills()[i]->fillColor().alpha() > 0)
                indexes.push_back(static_cast<int>(i));
        return indexes;
    };
    // The expected indexes follow the order of allCases: cached is at 3 and blocked at 1.
    EXPECT_EQ(tinted(), std::vector<int>{3});
    EXPECT_EQ(picker->pills()[3]->textColor(), QColor(Qt::white));
    EXPECT_EQ(picker->pills()[0]->textColor(), ZembGlassTokens::textSecondary());
    // rgb() ignores alpha, so a translucent border in the accent colour matches too.
    EXPECT_EQ(picker->pills()[3]->borderColor().rgb(), accent.rgb());

    picker->pills()[1]->click();
    EXPECT_EQ(bound, QueryLogFilterMode::blocked);
    EXPECT_EQ(tinted(), std::vector<int>{1});
    picker->pills()[1]->click();  // the selected pill again: the same value, nothing else moves
    // Clicking the selected pill still calls the setter, so two clicks make two writes.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(tinted(), std::vector<int>{1});

    picker->setSelectedIndex(-1);  // a value none of the options holds
    EXPECT_TRUE(tinted().empty());
}

TEST(StudioPillPicker, ALongTitleWidensItsPillAndTheControl) {
    app();
    // Both pickers share the flag and colour, so only the titles can cause a difference in width.
    ZembDNSPillPicker shortOnes({"A", "B"}, false, Qt::cyan);
    ZembDNSPillPicker longOne({"A", "A much longer title than the others"}, false, Qt::cyan);
    shortOnes.adjustSize();
    longOne.adjustSize();
    EXPECT_GT(longOne.pills()[1]->sizeHint().width(), shortOnes.pills()[1]->sizeHint().width() * 5);
    EXPECT_GE(longOne.sizeHint().width(),
              longOne.pills()[0]->sizeHint().width() + longOne.pills()[1]->sizeHint().width() + 9);
}

// The studio in Arabic and Hebrew with the application's direction following the language,
// as the program sets it (Qt lays out the texts of buttons, tiles and painted rows in the
// application's direction), and the Japanese preset tiles at the smallest window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <string>

#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSPresetTile.hpp"
#include "ZembDNS/Tabs/Rules/RemoteSubscriptionRow.hpp"
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"
#include "ZembDNS/tests/support/LayoutFaults.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

// The side a plain label draws its text at: QLabel mirrors a relative alignment by its
// text's own direction, not by the widget's.
Qt::Alignment drawnSide(const QLabel& label) {
    const Qt::LayoutDirection textDirection =
        label.text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    return QStyle::visualAlignment(textDirection, label.alignment()) &
           (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
}

class StudioRightToLeftLayout : public TabTestFixture {
protected:
    void SetUp() override {
        TabTestFixture::SetUp();
        config.customBlocklist = {"ads.test"};
        for (auto& list : config.remoteSubscriptions)
            list.isEnabled = false;
    }
    void TearDown() override {
        if (viewModel)
            viewModel->setLanguage(ZembLanguage::en);  // for the tests after this one
        TabTestFixture::TearDown();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    // The studio at `size` in `language`, its direction followed as the program's delegate
    // follows it.
    void openIn(VEZIzarevTab tab, ZembLanguage language, QSize size) {
        openTab(tab);
        if (!follows_) {
            ZembQtLayoutDirection::followInterfaceLanguage(*view);
            follows_ = true;
        }
        view->resize(size);
        viewModel->setLanguage(language);
        settle();
        ASSERT_EQ(QGuiApplication::layoutDirection(), ZembQtLayoutDirection::of(language));
    }

private:
    bool follows_ = false;
};

}  // namespace

// The stat tiles' titles wrap within their tiles with room for the space a line breaks at,
// their figures start under the titles' start, and the Top Blocked disclosure's triangle
// stands where its title begins: at the right end right to left, at the left end otherwise.
TEST_F(StudioRightToLeftLayout, ShieldTileTitlesAndTheDisclosureTriangleFollowTheReadingDirection) {
    openTab(VEZIzarevTab::shieldQueries);
    query({"ads.test"});
    for (const QSize size : {ZembDNSStudioView::minimumStudioSize, ZembDNSStudioView::defaultSize}) {
        for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::en}) {
            openIn(VEZIzarevTab::shieldQueries, language, size);
            const std::string where = std::string(language.rawValue()) + " " + std::to_string(size.width());
            for (const std::string& fault : layoutFaults(view.get()))
                ADD_FAILURE() << where << ": " << fault;
            auto* shield = qobject_cast<ZembDNSShieldTab*>(view->tabContent());
            ASSERT_NE(shield, nullptr);
            for (int index = 0; index < 4; ++index) {
                // Each line and the space it broke at (drawn at its end) inside the title.
                const QLabel* title = shield->tile(index).title;
                const int space = title->fontMetrics().horizontalAdvance(QLatin1Char(' '));
                EXPECT_LE(LayoutFaults::widestWrappedLine(*title) + space, title->contentsRect().width())
                    << where << ": " << title->text().toStdString();
                // The figure starts under the title's start: at the right right to left.
                const QLabel* figure = shield->tile(index).value;
                EXPECT_EQ(drawnSide(*figure) == Qt::AlignRight, language.isRTL())
                    << where << ": " << figure->text().toStdString();
            }
            ASSERT_NE(shield->topBlockedToggle(), nullptr) << where;
            QAbstractButton* toggle = shield->topBlockedToggle();
            const auto* triangle = toggle->findChild<QWidget*>(QStringLiteral("disclosureArrow"));
            ASSERT_NE(triangle, nullptr) << where;
            const int middle = triangle->geometry().center().x();
            if (language.isRTL())
                EXPECT_GT(middle, toggle->width() - 20) << where;
            else
                EXPECT_LT(middle, 20) << where;
            EXPECT_GE(toggle->width(), toggle->sizeHint().width()) << where;
        }
    }
}

// A remote list's name, address and status start beside its switch in either direction.
TEST_F(StudioRightToLeftLayout, RemoteListTextsStartBesideTheirSwitch) {
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::en}) {
        openIn(VEZIzarevTab::blocklists, language, ZembDNSStudioView::defaultSize);
        const auto rows = view->tabContent()->findChildren<RemoteSubscriptionRow*>();
        ASSERT_FALSE(rows.isEmpty());
        for (const RemoteSubscriptionRow* row : rows) {
            const std::string where =
                std::string(language.rawValue()) + " " + row->nameLabel()->text().toStdString();
            const QRect toggle(row->toggle()->mapTo(row, QPoint(0, 0)), row->toggle()->size());
            for (const QLabel* label : {row->nameLabel(), row->addressLabel()}) {
                // Where the label's first line is drawn, from its alignment and its text's width.
                const QRect box(label->mapTo(row, label->contentsRect().topLeft()),
                                label->contentsRect().size());
                const int textWidth =
                    std::min(box.width(), label->fontMetrics().horizontalAdvance(label->text()));
                const int left = drawnSide(*label) == Qt::AlignRight ? box.right() - textWidth : box.left();
                const int gap = language.isRTL() ? toggle.left() - (left + textWidth) : left - toggle.right();
                EXPECT_LT(gap, 40) << where << ": " << label->text().toStdString() << " " << gap
                                   << " px from its switch";
            }
        }
    }
}

// Japanese has no spaces: lines break between phrases, never inside a katakana loanword
// ("トラッ|カー", "マルウェアシー|ルド"), at the smallest window.
TEST_F(StudioRightToLeftLayout, JapanesePresetTilesBreakNoKatakanaWord) {
    openIn(VEZIzarevTab::encryptedDNS, ZembLanguage::ja, ZembDNSStudioView::minimumStudioSize);
    // A letter of a katakana word; the middle dot "・" between words is none.
    const auto katakana = [](QChar character) {
        return character.unicode() >= 0x30A0 && character.unicode() <= 0x30FF &&
               character.unicode() != 0x30FB;
    };
    const auto tiles = view->tabContent()->findChildren<EncryptedDNSPresetTile*>();
    ASSERT_GE(tiles.size(), 8);
    int wrapped = 0;
    for (const EncryptedDNSPresetTile* tile : tiles) {
        const QStringList lines = tile->subtitleLines();
        EXPECT_FALSE(lines.join(QString()).contains(QChar(0x2060))) << "the joiners draw nothing";
        for (qsizetype index = 1; index < lines.size(); ++index) {
            ++wrapped;
            EXPECT_FALSE(katakana(lines[index - 1].back()) && katakana(lines[index].front()))
                << tile->text().toStdString() << ": " << lines[index - 1].toStdString() << " | "
                << lines[index].toStdString();
        }
        EXPECT_TRUE(tile->showsWholeTexts())
            << tile->text().toStdString() << ": " << tile->subtitleLines(3).join(" | ").toStdString();
    }
    EXPECT_GT(wrapped, 0) << "some subtitle takes two lines at this width";
}

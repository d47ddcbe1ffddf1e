// Within a view every figure a person reads is written in the interface language's digits:
// the Shield, Rules and WireGuard tabs in Arabic, filled with data that shows numbers, read
// through every text Qt draws for them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/DrawnTexts.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

bool isLatinDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isArabicIndicDigit(QChar c) {
    return c.unicode() >= 0x0660 && c.unicode() <= 0x0669;
}
bool isPersianDigit(QChar c) {
    return c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9;
}
bool isLatinLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A word with Latin digits that is no figure but a machine value or a name: an address, a
// port, a prefix ("127.0.0.1", ":5354", "10.0.0.0/8", "::1"), or a name with letters in it
// ("Quad9", "Curve25519", "wg0"). A clock time ("09:41:07") is a figure.
bool isMachineWord(const QString& word, const QString& before) {
    static const QRegularExpression clock(QStringLiteral("^\\d{1,2}:\\d{2}(:\\d{2})?$"));
    static const QRegularExpression address(
        QStringLiteral("(\\d+\\.\\d+\\.\\d+)|(^:\\d+)|(\\d:\\d+$)|/\\d+|::|[0-9a-fA-F]+:[0-9a-fA-F]*:"));
    static const QRegularExpression acronym(QStringLiteral("^[A-Z]{2,}$"));  // "RFC 8484", "UDP 5353"
    if (clock.match(word).hasMatch())
        return false;
    return std::any_of(word.begin(), word.end(), isLatinLetter) || address.match(word).hasMatch() ||
           acronym.match(before).hasMatch();
}

// What in `text` is written in another number system than Arabic's: Latin or Persian digits
// of a figure, or a figure in Arabic digits with a Latin unit ("٠٫٢ms").
QStringList foreignFigures(const QString& text) {
    QString plain = text;
    plain.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{061C}\\x{2066}-\\x{2069}]")));
    QStringList faults;
    QString before;
    for (const QString& word : plain.split(
             QRegularExpression(QStringLiteral("[\\s\\x{00B7}\\x{2014}(),،؛]+")), Qt::SkipEmptyParts)) {
        const bool latin = std::any_of(word.begin(), word.end(), isLatinDigit);
        const bool persian = std::any_of(word.begin(), word.end(), isPersianDigit);
        const bool arabicWithLatinUnit = std::any_of(word.begin(), word.end(), isArabicIndicDigit) &&
                                         std::any_of(word.begin(), word.end(), isLatinLetter);
        if ((latin && !isMachineWord(word, before)) || persian || arabicWithLatinUnit)
            faults.push_back(word);
        before = word;
    }
    return faults;
}

struct StudioNumberSystem : TabTestFixture {
    void TearDown() override {
        QApplication::setLayoutDirection(Qt::LeftToRight);
        if (viewModel)
            viewModel->setLanguage(ZembLanguage::en);
        TabTestFixture::TearDown();
    }
    void block(const std::string& name, int times) {
        const auto before = viewModel->stats24h().totalQueries();
        for (int i = 0; i < times; ++i)
            VEZIzarevViewModelProbe::proxyServer(*viewModel)->processQueryPacketSync(queryFor(name), "test");
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->stats24h().totalQueries() == before + times; }));
    }
};

// The check reads figures as a reader does: it finds each kind of fault in a line.
TEST(StudioNumberSystemCheck, FindsEveryFigureOfAnotherSystem) {
    const struct {
        const char* text;
        QStringList faults;
    } cases[] = {
        {"65", {"65"}},
        {"(24 ساعة · ٤ نطاقات)", {"24"}},
        {"<٠٫٢ms", {"<٠٫٢ms"}},
        {"09:41:07", {"09:41:07"}},
        {"۴ قواعد", {"۴"}},
        {"١٢:٣٠:٠٥ · ٤٢ ملي ث · ٣٨×", {}},
        {"127.0.0.1:5354 · ::1 · 10.0.0.0/8 · :5354 · Quad9 · RFC 8484 · wg0 · 9.9.9.9", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foreignFigures(QString::fromUtf8(c.text)), c.faults) << c.text;
}

TEST_F(StudioNumberSystem, TheShieldRulesAndWireGuardTabsShowOneNumberSystemInArabic) {
    config.customBlocklist = {"ads.test", "tracker.test", "pixel.test", "beacon.test"};
    config.customAllowlist = {"safe.test"};
    config.localRewrites = {DNSRewriteRule::make("nas.lan", "192.168.1.5"),
                            DNSRewriteRule::make("*.dev.local", "127.0.0.1")};
    for (const char* name : {"Home", "Office"}) {
        WireGuardInterface interface;
        interface.privateKey = WireGuardConfigEngine::generateKeypair().privateKeyBase64;
        interface.addresses = {"10.66.66.2/32"};
        interface.dnsServers = {"127.0.0.1"};
        interface.mtu = 1420;
        config.wireGuardConfigs.push_back(WireGuardConfig::make(zembMakeUUID(), name, interface));
    }
    config.selectedWireGuardConfigID = config.wireGuardConfigs.front().id;
    openTab(VEZIzarevTab::shieldQueries);
    block("ads.test", 40);
    block("tracker.test", 25);
    query({"www.example.org", "mail.example.org"});
    QApplication::setLayoutDirection(Qt::RightToLeft);
    viewModel->setLanguage(ZembLanguage::ar);
    settle();
    for (const VEZIzarevTab::Value tab :
         {VEZIzarevTab::shieldQueries, VEZIzarevTab::blocklists, VEZIzarevTab::wireGuardProfiles}) {
        SCOPED_TRACE(std::string(VEZIzarevTab(tab).rawValue()));
        viewModel->setSelectedTab(tab);
        settle();
        int figures = 0;
        for (const DrawnText& drawn : drawnTextsByWidget(*view)) {
            // What the user types and a configuration file's text are machine values, copied
            // as they are.
            const auto isEditor = [](const QWidget* widget) {
                return qobject_cast<const QLineEdit*>(widget) ||
                       qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
            };
            if (isEditor(drawn.widget) || isEditor(drawn.widget->parentWidget()))
                continue;
            figures +=
                static_cast<int>(std::count_if(drawn.text.begin(), drawn.text.end(), isArabicIndicDigit));
            const QStringList faults = foreignFigures(drawn.text);
            EXPECT_TRUE(faults.isEmpty())
                << drawn.widget->metaObject()->className() << " " << drawn.widget->objectName().toStdString()
                << ": " << drawn.text.toStdString() << " (" << faults.join(" | ").toStdString() << ")";
        }
        // And each label's and button's whole text, where a unit is not drawn apart from its
        // figure ("٠٫٢ms").
        for (const QWidget* widget : view->findChildren<QWidget*>()) {
            QString text;
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                text = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                text = button->text();
            if (!widget->isVisibleTo(view.get()) || text.isEmpty())
                continue;
            const QStringList faults = foreignFigures(text);
            EXPECT_TRUE(faults.isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString() << ": "
                << text.toStdString() << " (" << faults.join(" | ").toStdString() << ")";
        }
        EXPECT_GT(figures, 0) << "the tab shows figures";
    }
}

}  // namespace

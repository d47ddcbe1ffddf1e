// Within a view every figure a person reads is written in the interface language's digits:
// the Shield, Rules, WireGuard, Settings and Encrypted DNS tabs (its audit rows too) in Arabic
// and in Persian, filled with data that shows numbers, read through every text Qt draws for
// them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/DrawnTexts.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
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
// port, a prefix ("127.0.0.1", ":5354", "10.0.0.0/8", "::1"), a version and its build
// ("v1.1.0 (7)", "Build 7", "#7"), a name with letters in it ("Quad9", "Curve25519", "wg0"),
// or one of `machineValues` (the ports a picker offers). A clock time ("09:41:07") is a figure.
bool isMachineWord(const QString& word, const QString& before, const QStringList& machineValues) {
    static const QRegularExpression clock(QStringLiteral("^\\d{1,2}:\\d{2}(:\\d{2})?$"));
    static const QRegularExpression build(QStringLiteral("^#\\d+$"));
    static const QRegularExpression version(QStringLiteral("^(v\\d+(\\.\\d+)+|Build)$"));
    static const QRegularExpression address(
        QStringLiteral("(\\d+\\.\\d+\\.\\d+)|(^:\\d+)|(\\d:\\d+$)|/\\d+|::|[0-9a-fA-F]+:[0-9a-fA-F]*:"));
    static const QRegularExpression acronym(QStringLiteral("^[A-Z]{2,}$"));  // "RFC 8484", "UDP 5353"
    if (clock.match(word).hasMatch())
        return false;
    QString bare = word;
    bare.remove(QRegularExpression(QStringLiteral("[:.]$")));  // a port at a sentence's end ("port 5354:")
    return std::any_of(word.begin(), word.end(), isLatinLetter) || address.match(word).hasMatch() ||
           acronym.match(before).hasMatch() || build.match(word).hasMatch() || version.match(before).hasMatch() ||
           machineValues.contains(bare);
}

// What in `text` is written in another number system than `language`'s (Arabic or
// Persian): Latin digits of a figure or the other Eastern digits, a figure in the language's
// digits with a Latin unit ("٠٫٢ms") or an ASCII percent sign ("٩١%"), and a middle dot
// beside a figure, which reads as a zero ("· ١٢" as "١٢٠").
QStringList foreignFigures(const QString& text, ZembLanguage language, const QStringList& machineValues = {}) {
    const auto own = language == ZembLanguage::fa ? isPersianDigit : isArabicIndicDigit;
    const auto other = language == ZembLanguage::fa ? isArabicIndicDigit : isPersianDigit;
    QString plain = text;
    plain.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{061C}\\x{2066}-\\x{2069}]")));
    QStringList faults;
    static const QRegularExpression dotBesideFigure(
        QStringLiteral("[\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]\\s*\\x{00B7}|\\x{00B7}\\s*[\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]"));
    for (auto found = dotBesideFigure.globalMatch(plain); found.hasNext();)
        faults.push_back(found.next().captured());
    QString before;
    for (const QString& word : plain.split(
             QRegularExpression(QStringLiteral("[\\s\\x{00B7}\\x{2014}(),،؛]+")), Qt::SkipEmptyParts)) {
        const bool latin = std::any_of(word.begin(), word.end(), isLatinDigit);
        const bool ownWithLatinSign =
            std::any_of(word.begin(), word.end(), own) &&
            (std::any_of(word.begin(), word.end(), isLatinLetter) || word.contains(u'%'));
        if ((latin && !isMachineWord(word, before, machineValues)) ||
            std::any_of(word.begin(), word.end(), other) || ownWithLatinSign)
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
    // Shows `tab`; the WireGuard tab, which a switch builds afresh, with its QR view open.
    void show(VEZIzarevTab::Value tab) {
        viewModel->setSelectedTab(tab);
        settle();
        if (tab != VEZIzarevTab::wireGuardProfiles)
            return;
        auto* qrButton = view->tabContent()->findChild<QAbstractButton*>(QStringLiteral("qrButton"));
        ASSERT_NE(qrButton, nullptr);
        QTest::mouseClick(qrButton, Qt::LeftButton);
        settle();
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
        ZembLanguage language;
        const char* text;
        QStringList faults;
    } cases[] = {
        {ZembLanguage::ar, "65", {"65"}},
        {ZembLanguage::ar, "(24 ساعة، ٤ نطاقات)", {"24"}},
        {ZembLanguage::ar, "<٠٫٢ms", {"<٠٫٢ms"}},
        {ZembLanguage::ar, "09:41:07", {"09:41:07"}},
        {ZembLanguage::ar, "۴ قواعد", {"۴"}},
        {ZembLanguage::fa, "٤ قواعد", {"٤"}},
        {ZembLanguage::ar, "معدل الإصابة ٩١%", {"٩١%"}},
        {ZembLanguage::ar, "(٢٤ ساعة · ١٢ نطاقًا)", {"· ١"}},
        {ZembLanguage::fa, "۱۰ · ۰ مدخل", {"۰ ·"}},
        {ZembLanguage::ar, "١٢:٣٠:٠٥، ٤٢ ملي ث، ٣٨×، ٩١٪ · مجاني", {}},
        {ZembLanguage::fa, "۸۳٪، ۴۱۲ مدخل · رایگان", {}},
        {ZembLanguage::ar, "127.0.0.1:5354 · ::1 · 10.0.0.0/8 · :5354 · Quad9 · RFC 8484 · wg0 · 9.9.9.9", {}},
        {ZembLanguage::fa, "v1.1.0 (7) · Build 7 · #7", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foreignFigures(QString::fromUtf8(c.text), c.language), c.faults) << c.text;
    EXPECT_EQ(foreignFigures(QStringLiteral("5354 (موصى به)، المنفذ 5354:"), ZembLanguage::ar, {"5354"}),
              QStringList());
}

TEST_F(StudioNumberSystem, EveryTabShowsOneNumberSystemInArabicAndPersian) {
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
    // A split list too long for a QR code, whose size the QR view then names.
    WireGuardPeer peer = WireGuardPeer::defaultPeer();
    peer.allowedIPs.clear();
    peer.publicKey = WireGuardConfigEngine::generateKeypair().publicKeyBase64;
    for (int index = 0; index < 180; ++index)
        peer.allowedIPs.push_back("2001:db8:" + std::to_string(1000 + index) + "::/48");
    config.wireGuardConfigs.front().peers = {peer};
    config.selectedWireGuardConfigID = config.wireGuardConfigs.front().id;
    openTab(VEZIzarevTab::shieldQueries);
    block("ads.test", 40);
    block("tracker.test", 25);
    query({"www.example.org", "mail.example.org"});
    // A lookup whose answer row shows its time to live.
    viewModel->resolverTools().setLookupDomain(std::string(LocalUnbound::addressName));
    viewModel->resolverTools().runDNSLookup();
    ASSERT_TRUE(runEventsUntil([&] {
        return !viewModel->resolverTools().isLookingUp() && viewModel->resolverTools().lastLookupResult();
    }));
    ASSERT_FALSE(viewModel->resolverTools().lastLookupResult()->answers.empty());
    // The security audit, run from its button: its rows' rule count and round trip.
    show(VEZIzarevTab::encryptedDNS);
    auto* runAudit = view->tabContent()->findChild<QAbstractButton*>(QStringLiteral("runAuditButton"));
    ASSERT_NE(runAudit, nullptr);
    QTest::mouseClick(runAudit, Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] {
        return !viewModel->resolverTools().isRunningAudit() && viewModel->resolverTools().securityAuditReport();
    }));
    // The ports the Settings tab offers and the one its scripts name are machine values, written
    // as they are typed.
    const QStringList ports = {"53", "5354", "5355", QString::number(config.proxyPort)};
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        const auto own = language == ZembLanguage::fa ? isPersianDigit : isArabicIndicDigit;
        QApplication::setLayoutDirection(Qt::RightToLeft);
        viewModel->setLanguage(language);
        settle();
        for (const VEZIzarevTab::Value tab :
             {VEZIzarevTab::shieldQueries, VEZIzarevTab::blocklists, VEZIzarevTab::wireGuardProfiles,
              VEZIzarevTab::settingsLogs, VEZIzarevTab::encryptedDNS}) {
            SCOPED_TRACE(std::string(VEZIzarevTab(tab).rawValue()));
            show(tab);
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
                // A log line is the program's English record, written as it is stored.
                if (drawn.widget->objectName() == QStringLiteral("zembLogRow"))
                    continue;
                figures += static_cast<int>(std::count_if(drawn.text.begin(), drawn.text.end(), own));
                const QStringList faults = foreignFigures(drawn.text, language, ports);
                EXPECT_TRUE(faults.isEmpty())
                    << drawn.widget->metaObject()->className() << " " << drawn.widget->objectName().toStdString()
                    << ": " << drawn.text.toStdString() << " (" << faults.join(" | ").toStdString() << ")";
            }
            // And each label's and button's whole text, where a unit or a sign is not drawn apart
            // from its figure ("٠٫٢ms", "٩١%").
            for (const QWidget* widget : view->findChildren<QWidget*>()) {
                QString text;
                if (const auto* label = qobject_cast<const QLabel*>(widget))
                    text = label->text();
                else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                    text = button->text();
                if (!widget->isVisibleTo(view.get()) || text.isEmpty())
                    continue;
                const QStringList faults = foreignFigures(text, language, ports);
                EXPECT_TRUE(faults.isEmpty())
                    << widget->metaObject()->className() << " " << widget->objectName().toStdString() << ": "
                    << text.toStdString() << " (" << faults.join(" | ").toStdString() << ")";
            }
            EXPECT_GT(figures, 0) << "the tab shows figures";
        }
        // The lines this test fills in to see them: the cache counters, the QR view's size and
        // the lookup's time to live. Words and figures of the language's script have no
        // monospaced face: the counters are drawn in the window's caption font.
        const struct {
            VEZIzarevTab::Value tab;
            const char* name;
        } filled[] = {{VEZIzarevTab::settingsLogs, "cacheCounters"},
                      {VEZIzarevTab::wireGuardProfiles, "qrTooLarge"},
                      {VEZIzarevTab::encryptedDNS, "answerTTL"}};
        for (const auto& line : filled) {
            show(line.tab);
            auto* label = view->tabContent()->findChild<QLabel*>(QString::fromLatin1(line.name));
            ASSERT_TRUE(label && label->isVisibleTo(view.get())) << line.name;
            const QString text = label->text();
            EXPECT_TRUE(std::any_of(text.begin(), text.end(), own)) << line.name << ": " << text.toStdString();
        }
        show(VEZIzarevTab::settingsLogs);
        EXPECT_FALSE(QFontInfo(view->tabContent()->findChild<QLabel*>(QStringLiteral("cacheCounters"))->font())
                         .fixedPitch());
    }
}

}  // namespace

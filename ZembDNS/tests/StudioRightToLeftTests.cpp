#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "ZembDNS/App/MenuBarDNSController.hpp"
#include "ZembDNS/App/MenuBarDNSStatusPresenter.hpp"
#include "ZembDNS/Studio/ZembDNSURLCommandConfirmation.hpp"
#include "ZembDNS/Tabs/Rules/RewriteRowDelegate.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardFieldText.hpp"
#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"
#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/tests/support/DrawnTexts.hpp"
#include "ZembDNS/tests/support/EncryptedDNSTabTesting.hpp"
#include "ZembDNS/tests/support/ShippedCatalogs.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Localization/ZembParagraphDirection.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembVersionBadgeButton.hpp"
#include "ZembKit/ui/ZembIsolatedText.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

namespace {

// Where Qt draws each character of a text it lays out right to left, as the studio does in
// Arabic and Hebrew: the x of the glyph Qt's own layout places for it. With
// Qt::LayoutDirectionAuto the text's first strong character decides, as a tray host or a
// plain label decides.
class RightToLeftLine {
public:
    explicit RightToLeftLine(const QString& text, Qt::LayoutDirection direction = Qt::RightToLeft)
        : text_(text), layout_(text, QFont()) {
        QTextOption option;
        option.setTextDirection(direction);
        layout_.setTextOption(option);
        layout_.beginLayout();
        QTextLine line = layout_.createLine();
        line.setLineWidth(100000);
        layout_.endLayout();
    }
    qreal x(int index) const {
        const QList<QGlyphRun> runs = layout_.glyphRuns(index, 1);
        EXPECT_FALSE(runs.isEmpty() || runs.front().positions().isEmpty()) << index;
        return runs.isEmpty() || runs.front().positions().isEmpty() ? 0 : runs.front().positions().front().x();
    }
    int at(const QString& part) const {
        const int index = text_.indexOf(part);
        EXPECT_GE(index, 0) << part.toStdString() << " in " << text_.toStdString();
        return index;
    }
    // A value keeps its own order when its first character is drawn left of its last.
    bool readsLeftToRight(const QString& value) const {
        const int first = at(value);
        return x(first) < x(first + static_cast<int>(value.size()) - 1);
    }
    // In right-to-left reading, `earlier` comes first: it is drawn right of `later`.
    bool readsBefore(const QString& earlier, const QString& later) const { return x(at(earlier)) > x(at(later)); }

private:
    QString text_;
    QTextLayout layout_;
};

// The same for a paragraph Qt wraps into lines `width` wide, as a wrapped label does.
class RightToLeftParagraph {
public:
    RightToLeftParagraph(const QString& text, qreal width) : text_(text), layout_(text, QFont()) {
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        option.setWrapMode(QTextOption::WordWrap);
        layout_.setTextOption(option);
        layout_.beginLayout();
        for (qreal y = 0;; y += 100) {
            QTextLine line = layout_.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
        }
        layout_.endLayout();
    }
    int lineCount() const { return layout_.lineCount(); }
    // Where a reader of right-to-left text meets character `index`: by line, then from the right.
    std::pair<int, qreal> reading(int index) const {
        const QList<QGlyphRun> runs = layout_.glyphRuns(index, 1);
        EXPECT_FALSE(runs.isEmpty() || runs.front().positions().isEmpty()) << index;
        if (runs.isEmpty() || runs.front().positions().isEmpty())
            return {0, 0};
        return {layout_.lineForTextPosition(index).lineNumber(), -runs.front().positions().front().x()};
    }
    int at(const QString& part, int from = 0) const {
        const int index = text_.indexOf(part, from);
        EXPECT_GE(index, 0) << part.toStdString() << " in " << text_.toStdString();
        return index;
    }
    bool readsBefore(const QString& earlier, const QString& later) const {
        return reading(at(earlier)) < reading(at(later));
    }
    // A left-to-right value or clause keeps its order when each of its pieces on a line is
    // drawn left to right and its pieces follow each other down the lines.
    // `from`: where to look for it, for a value the text holds more than once.
    bool keepsItsOrder(const QString& value, int from = 0) const {
        const int first = at(value, from);
        std::optional<std::pair<int, qreal>> previous;
        for (int index = first; index < first + value.size(); ++index) {
            if (text_[index].isSpace())
                continue;  // a space that ends a line is drawn where the line's direction puts it
            const auto [line, fromRight] = reading(index);
            if (previous && (line < previous->first || (line == previous->first && -fromRight <= -previous->second)))
                return false;
            previous = std::pair(line, fromRight);
        }
        return true;
    }
    qreal naturalWidth() const { return layout_.maximumWidth(); }

private:
    QString text_;
    QTextLayout layout_;
};

struct RightToLeftLayout : testing::Test {
    QApplication& application = studioApplication();
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    void TearDown() override {
        if (viewModel) {
            viewModel->setLanguage(ZembLanguage::en);  // the language is the process's
            viewModel->prepareForTermination();
        }
    }
};

// A link's question, a rewrite's verdict and its toast, in Arabic and Hebrew: the values keep
// their order (the old upstream before the new one, the pattern before its address) and each
// its own characters' order, and the catalog's arrow stands between them.
TEST_F(RightToLeftLayout, ValuesInTranslatedTextsKeepTheirOrderAndTheArrowPointsFromTheFirst) {
    ZembDNSConfig config = harness.configOnFreePort();
    config.applyProfile(NetworkProfileKind::office);
    harness.writeConfig(config);
    viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
    const std::string pattern = "*.dev.local";
    const std::string target = "10.0.0.5";
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        viewModel->setLanguage(language);
        const QString question = QString::fromStdString(
            viewModel->urlCommandConfirmationText(DNSURLCommand::switchProfile(NetworkProfileKind::home)));
        QString upstreamLine;
        for (const QString& line : question.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("9.9.9.9")))
                upstreamLine = line;
        const auto t = [language](const std::string& en, const std::string& tr) {
            return QString::fromStdString(zembText(en, tr, std::nullopt, language));
        };
        struct Line {
            const char* what;
            QString text;
            QString first, second;
        };
        const Line lines[] = {
            {"the link's upstream line", upstreamLine, "Quad9 9.9.9.9", "Cloudflare 1.1.1.1"},
            {"the rule tester's rewrite verdict",
             t(zembTemplate("LOCAL REWRITE — Matched '{0}' → {1} (answered locally before blocklists/upstream)",
                            {pattern, target}),
               zembTemplate("YEREL YÖNLENDİRME — '{0}' eşleşti → {1} (engel listesi/üst DNS'ten önce yerel yanıtlanır)",
                            {pattern, target})),
             QString::fromStdString(pattern), QString::fromStdString(target)},
            {"the rewrite's toast",
             t(zembTemplate("Rewrite added: {0} → {1}", {pattern, target}),
               zembTemplate("Yeniden yazma eklendi: {0} → {1}", {pattern, target})),
             QString::fromStdString(pattern), QString::fromStdString(target)},
        };
        for (const Line& line : lines) {
            SCOPED_TRACE(line.what);
            const RightToLeftLine laid(line.text);
            EXPECT_TRUE(laid.readsBefore(line.first, line.second)) << line.text.toStdString();
            EXPECT_TRUE(laid.readsLeftToRight(line.first)) << line.text.toStdString();
            EXPECT_TRUE(laid.readsLeftToRight(line.second)) << line.text.toStdString();
            // Right to left, the arrow points left: from the first value to the second.
            const qreal arrow = laid.x(laid.at(QStringLiteral("←")));
            EXPECT_GT(laid.x(laid.at(line.first)), arrow);
            EXPECT_GT(arrow, laid.x(laid.at(line.second)));
        }
    }
}

// Whether `machine` (a name with its address and protocol, a pattern, an address) is drawn in
// its own order inside `text`, the layout marks and isolates around and inside it aside.
bool readsAsWritten(const RightToLeftLine& laid, const QString& text, const QString& machine) {
    const auto layoutOnly = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
    };
    for (int start = 0; start < text.size(); ++start) {
        std::vector<int> at;
        int index = start;
        for (const QChar wanted : machine) {
            while (index < text.size() && layoutOnly(text[index]) && !at.empty())
                ++index;
            if (index >= text.size() || text[index] != wanted)
                break;
            at.push_back(index++);
        }
        if (at.size() != static_cast<std::size_t>(machine.size()))
            continue;
        std::erase_if(at, [&](int i) { return text[i].isSpace(); });
        // A ligature ("fl") draws two characters at one place.
        for (std::size_t i = 1; i < at.size(); ++i)
            if (laid.x(at[i - 1]) > laid.x(at[i]))
                return false;
        return true;
    }
    ADD_FAILURE() << machine.toStdString() << " not in " << text.toStdString();
    return false;
}

// The rewrite row's warnings in Arabic, Hebrew and Persian: the example pattern and the
// example addresses each read as written, whatever the sentence around them.
TEST_F(RightToLeftLayout, MachineTextInTranslatedLinesReadsAsWritten) {
    ZembDNSConfig config = harness.configOnFreePort();
    harness.writeConfig(config);
    viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        viewModel->setLanguage(language);
        const auto toastOf = [&](const std::function<void()>& action) {
            action();
            return QString::fromStdString(viewModel->notices().toastMessage().value_or(""));
        };
        struct Line {
            const char* what;
            QString text;
            QStringList machine;
        };
        const Line lines[] = {
            {"a rewrite of no valid pattern",
             toastOf([&] { viewModel->rules().addLocalRewrite("not a name!", "10.0.0.5", ""); }),
             {QStringLiteral("*.dev.local")}},
            {"a rewrite to no valid address",
             toastOf([&] { viewModel->rules().addLocalRewrite("nas.lan", "no address", ""); }),
             {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}},
        };
        for (const Line& line : lines) {
            SCOPED_TRACE(line.what);
            SCOPED_TRACE(line.text.toStdString());
            const RightToLeftLine laid(line.text);
            for (const QString& machine : line.machine)
                EXPECT_TRUE(readsAsWritten(laid, line.text, machine)) << machine.toStdString();
        }
    }
}

// A WireGuard finding names its field ("Interface.PrivateKey") before the message. Laid out by
// its own first strong character, as a label lays it out, it reads from the right in Arabic,
// Hebrew and Persian: the field first, in its own order.
TEST(RightToLeftComposedTexts, AWireGuardFindingReadsFromTheRightFieldFirst) {
    studioApplication();
    const WireGuardValidationIssue issue{.id = "A",
                                         .severity = WireGuardValidationSeverity::error,
                                         .field = "Interface.PrivateKey",
                                         .messageEN = "PrivateKey must be a valid 32-byte Base64 Curve25519 key.",
                                         .messageTR = "PrivateKey geçerli 32 baytlık Base64 Curve25519 anahtarı "
                                                      "olmalıdır."};
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        const QString shown = WireGuardFieldText::issueText(issue, language);
        SCOPED_TRACE(shown.toStdString());
        const QString message = QString::fromStdString(issue.localizedMessage(language));
        const QString firstWord = message.section(QLatin1Char(' '), 0, 0);
        const RightToLeftLine laid(shown, Qt::LayoutDirectionAuto);
        EXPECT_TRUE(laid.readsLeftToRight(QStringLiteral("Interface.PrivateKey")));
        EXPECT_TRUE(laid.readsBefore(QStringLiteral("Interface.PrivateKey"), firstWord)) << firstWord.toStdString();
    }
    EXPECT_EQ(WireGuardFieldText::issueText(issue, ZembLanguage::en).toStdString(),
              "Interface.PrivateKey: PrivateKey must be a valid 32-byte Base64 Curve25519 key.");
}

// The tray's tooltip is put together in code from whole texts ("ZembDNS", the shield's state,
// the address, the upstream, the count, the click hint). Laid out by its own first strong
// character, as the tray host lays it out, it reads from the right in the order it was put
// together in Arabic, Hebrew and Persian, and the address and the count keep their own order.
TEST(RightToLeftComposedTexts, TheTrayTooltipReadsFromTheRightInItsOrder) {
    studioApplication();
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        const auto catalog = [language](std::string_view en) {
            const std::optional<std::string> text = ShippedCatalogs::translation(language, en);
            EXPECT_TRUE(text) << en;
            return QString::fromStdString(text.value_or(std::string(en))).remove(QChar(0x200F));
        };
        const QStringList hint = catalog("Right-click: Toggle Shield \u00B7 Middle-click: Menu").split(
            QStringLiteral(" \u00B7 "));
        ASSERT_EQ(hint.size(), 2);
        MenuBarDNSStatusPresenter::Input active;
        active.listeningPort = 5354;
        active.upstreamSummary = "Quad9 9.9.9.9";
        active.blockedCount = 12;
        active.language = language;
        MenuBarDNSStatusPresenter::Input failing = active;
        failing.upstreamFailing = true;
        failing.upstreamFailure = "SERVFAIL";
        struct Case {
            const char* what;
            MenuBarDNSStatusPresenter::Input input;
            QStringList order;
        };
        const QString state = catalog("Shield Active");
        const Case cases[] = {
            {"the shield active",
             active,
             {"ZembDNS", state, "127.0.0.1:5354", "Quad9 9.9.9.9", "12 blocked", hint[0], hint[1]}},
            {"the upstream failing",
             failing,
             {"ZembDNS", state, "SERVFAIL", "127.0.0.1:5354", "Quad9 9.9.9.9", hint[0]}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QString tooltip = QString::fromStdString(MenuBarDNSStatusPresenter::look(c.input).tooltip);
            SCOPED_TRACE(tooltip.toStdString());
            const RightToLeftLine laid(tooltip, Qt::LayoutDirectionAuto);
            for (qsizetype index = 1; index < c.order.size(); ++index)
                EXPECT_TRUE(laid.readsBefore(c.order[index - 1], c.order[index]))
                    << c.order[index - 1].toStdString() << " before " << c.order[index].toStdString();
            for (const QString& value : {QStringLiteral("127.0.0.1:5354"), QStringLiteral("12 blocked")})
                EXPECT_TRUE(laid.readsLeftToRight(value)) << value.toStdString();
        }
    }
}

// A rule pattern or rewrite drawn alone in a right-to-left view: isolated, it reads as
// written; bare, Qt's layout moves its leading and trailing punctuation to the other end.
TEST(RightToLeftPatterns, IsolatedPatternsAreNeverReversed) {
    studioApplication();
    for (const QString& pattern : {QStringLiteral("*.dev.local"), QStringLiteral("||tracker.example^"),
                                  QStringLiteral("+2"), QStringLiteral("/etc/resolver")}) {
        SCOPED_TRACE(pattern.toStdString());
        const RightToLeftLine isolated(zembIsolated(pattern));
        EXPECT_TRUE(isolated.readsLeftToRight(pattern));
        const RightToLeftLine bare(pattern);
        EXPECT_FALSE(bare.readsLeftToRight(pattern)) << "the fault the isolate mends";
    }
}

// The listener's reason is the system's English ("UDP :… — Address already in use · TCP :…")
// inside an Arabic or Hebrew sentence, in the hero's line and the banner. However the line
// wraps, the address keeps its port after it, each clause reads as written, and the clauses
// and the address come in the sentence's order.
TEST(RightToLeftReasons, TheListenersReasonKeepsEachClauseInOrderAlsoWhenItWraps) {
    studioApplication();
    const QString udp = QStringLiteral("UDP :31192 \u2014 Address already in use");
    const QString tcp = QStringLiteral("TCP :31192 \u2014 Address already in use");
    const std::string reason = (udp + QStringLiteral(" \u00B7 ") + tcp).toStdString();
    const QString address = QStringLiteral("127.0.0.1:31192");
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        const std::string inSentence = ZembDNSStudioText::reasonInSentence(reason, language);
        struct Line {
            const char* what;
            QString text;
            bool hasAddress;
        };
        const Line lines[] = {
            {"the hero's line", ZembDNSStudioText::notListeningLine(31192, reason, language), true},
            {"the banner",
             QString::fromStdString(zembText(
                 zembTemplate("Local DNS Listener notice: {0} \u2014 Port 5354 avoids Avahi mDNS (5353) conflicts.",
                              {inSentence}),
                 "", std::nullopt, language)),
             false},
        };
        for (const Line& line : lines) {
            SCOPED_TRACE(line.what);
            const qreal natural = RightToLeftParagraph(line.text, 100000).naturalWidth();
            // One line, then narrower until every clause has to wrap.
            for (const double share : {1.0, 0.75, 0.6, 0.45, 0.3}) {
                const RightToLeftParagraph laid(line.text, natural * share);
                SCOPED_TRACE(std::to_string(laid.lineCount()) + " lines: " + line.text.toStdString());
                EXPECT_TRUE(laid.keepsItsOrder(udp));
                EXPECT_TRUE(laid.keepsItsOrder(tcp));
                EXPECT_TRUE(laid.readsBefore(udp, tcp));
                if (line.hasAddress) {
                    EXPECT_TRUE(laid.keepsItsOrder(address));
                    EXPECT_TRUE(laid.readsBefore(address, udp));
                }
            }
        }
        // The empty stream's hint names the same address twice; each keeps its port after it.
        const QString hint = ZembDNSStudioText::emptyStreamHint(31192, language);
        ASSERT_EQ(hint.count(address), 2) << hint.toStdString();
        const RightToLeftParagraph laidHint(hint, 100000);
        EXPECT_TRUE(laidHint.keepsItsOrder(address)) << hint.toStdString();
        EXPECT_TRUE(laidHint.keepsItsOrder(address, hint.lastIndexOf(address))) << hint.toStdString();
    }
    EXPECT_EQ(ZembDNSStudioText::reasonInSentence(reason, ZembLanguage::de), reason);
    EXPECT_EQ(ZembDNSStudioText::notListeningLine(31192, reason, ZembLanguage::en).toStdString(),
              "Not listening on 127.0.0.1:31192 (" + reason + "); retried by itself until the port is free");
}

// The runs of text Qt draws on the line of the run holding `part`, from right to left, as a
// right-to-left reader meets them.
std::vector<DrawnText> lineFromTheRight(const std::vector<DrawnText>& drawn, const QString& part) {
    const auto holder = std::find_if(drawn.begin(), drawn.end(),
                                     [&](const DrawnText& run) { return run.text.contains(part); });
    EXPECT_NE(holder, drawn.end()) << part.toStdString();
    if (holder == drawn.end())
        return {};
    std::vector<DrawnText> line;
    for (const DrawnText& run : drawn) {
        if (std::abs(run.at.y() - holder->at.y()) < 1)
            line.push_back(run);
    }
    std::sort(line.begin(), line.end(),
              [](const DrawnText& a, const DrawnText& b) { return a.at.x() > b.at.x(); });
    return line;
}

std::string shown(const std::vector<DrawnText>& line) {
    std::string text;
    for (const DrawnText& run : line)
        text += "[" + run.text.toStdString() + "]";
    return text;
}

// The Studio in a right-to-left language, with the application right to left as the program
// sets it.
struct RightToLeftStudio : TabTestFixture {
    void TearDown() override {
        QApplication::setLayoutDirection(Qt::LeftToRight);
        if (viewModel)
            viewModel->setLanguage(ZembLanguage::en);
        TabTestFixture::TearDown();
    }
    void speak(ZembLanguage language) {
        QApplication::setLayoutDirection(ZembQtLayoutDirection::of(language));
        viewModel->setLanguage(language);
        settle();
    }
};

// The hero's upstream line as Qt draws it in Arabic, Hebrew and Persian: the upstream with its
// protocol reads as written, its brackets where they were written.
TEST_F(RightToLeftStudio, TheHerosUpstreamReadsWithItsProtocolAsWritten) {
    openTab(VEZIzarevTab::shieldQueries);
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        speak(language);
        auto* line = control<QLabel>("heroUpstreamLine");
        ASSERT_NE(line, nullptr);
        std::vector<DrawnText> drawn = lineFromTheRight(drawnTexts(*line), QStringLiteral("Cloudflare"));
        std::reverse(drawn.begin(), drawn.end());
        QString leftToRight;  // the runs from the left; a left-to-right run reads as drawn
        for (const DrawnText& run : drawn)
            leftToRight += run.text;
        leftToRight.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{2066}-\\x{2069}]")));
        EXPECT_TRUE(leftToRight.contains(QStringLiteral("Cloudflare 1.1.1.1 (DoH (POST))"))) << shown(drawn);
        // A bracket of a right-to-left run is drawn mirrored: "(" as ")". The line's first
        // words, at its right end, are such a run.
        ASSERT_FALSE(drawn.empty());
        EXPECT_TRUE(drawn.back().rightToLeft) << shown(drawn);
        for (const DrawnText& run : drawn)
            if (run.text.contains(QLatin1Char('(')) || run.text.contains(QLatin1Char(')')))
                EXPECT_FALSE(run.rightToLeft) << run.text.toStdString() << " in " << shown(drawn);
    }
}

// A translated line that begins with a Latin word (the protocol caption: "DNS عبر HTTPS …",
// "DNS-over-HTTPS RFC 8484 POST (מומלץ)") is a right-to-left paragraph: Qt draws its first
// word at the right end and its last at the left, so it reads in the order it was written.
TEST_F(RightToLeftStudio, ALatinFirstTranslatedLineStartsAtTheRightEnd) {
    openTab(VEZIzarevTab::encryptedDNS);
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        speak(language);
        auto* picker = control<ZembDNSPillPicker>("protocolPicker");
        auto* caption = control<QLabel>("protocolDescription");
        ASSERT_TRUE(picker && caption);
        int checked = 0;
        for (ZembDNSPill* pill : picker->pills()) {
            pill->click();
            settle();
            const std::string text = caption->text().toStdString();
            SCOPED_TRACE(text);
            // Each caption is translated: one of Latin words only would sit at the left edge
            // while the others sit at the right.
            ASSERT_TRUE(ZembParagraphDirection::holdsRightToLeftLetters(text));
            // The first and last words, and the runs that hold words, without the punctuation
            // around them.
            const QStringList words =
                caption->text().split(QRegularExpression(QStringLiteral("[^\\w\\p{M}-]+"),
                                                         QRegularExpression::UseUnicodePropertiesOption),
                                      Qt::SkipEmptyParts);
            std::vector<DrawnText> line = lineFromTheRight(drawnTexts(*caption), words.front());
            std::erase_if(line, [](const DrawnText& run) {
                return std::none_of(run.text.begin(), run.text.end(),
                                    [](QChar c) { return c.isLetterOrNumber(); });
            });
            ASSERT_GE(line.size(), 2u) << shown(line);
            EXPECT_TRUE(line.front().text.contains(words.front())) << shown(line);
            EXPECT_TRUE(line.back().text.contains(words.back())) << shown(line);
            ++checked;
        }
        EXPECT_EQ(checked, static_cast<int>(picker->pills().size()));
    }
}

// The question a zembdns: link asks: its upstream line ("DNS במעלה הזרם: … ← …") begins with
// "DNS" at the right end like the lines around it, and its arrow points from the current
// upstream to the new one.
TEST_F(RightToLeftStudio, TheLinksUpstreamLineReadsFromTheRightAndItsArrowPointsToTheNewUpstream) {
    config.applyProfile(NetworkProfileKind::office);
    start();
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        speak(language);
        const QString question = QString::fromStdString(
            viewModel->urlCommandConfirmationText(DNSURLCommand::switchProfile(NetworkProfileKind::home)));
        std::unique_ptr<QMessageBox> box(zembDNSURLCommandConfirmation(question, language));
        box->show();
        settle();
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        const std::vector<DrawnText> drawn = drawnTexts(*label);
        const std::vector<DrawnText> line = lineFromTheRight(drawn, QStringLiteral("9.9.9.9"));
        ASSERT_GE(line.size(), 3u) << shown(line);
        SCOPED_TRACE(shown(line));
        const auto at = [&line](const QString& part) {
            const auto run = std::find_if(line.begin(), line.end(),
                                          [&](const DrawnText& r) { return r.text.contains(part); });
            EXPECT_NE(run, line.end()) << part.toStdString();
            return run == line.end() ? 0.0 : run->at.x();
        };
        EXPECT_TRUE(line.front().text.contains(QStringLiteral("DNS")) ||
                    ZembParagraphDirection::firstStrong(line.front().text.toStdString()) ==
                        ZembParagraphDirection::Direction::rightToLeft)
            << "the line's first word at its right end";
        EXPECT_GT(at(QStringLiteral("DNS")), at(QStringLiteral("Quad9")));
        EXPECT_GT(at(QStringLiteral("Quad9")), at(QStringLiteral("\u2190")));
        EXPECT_GT(at(QStringLiteral("\u2190")), at(QStringLiteral("Cloudflare")));
        // Every line of the question ends at the same right edge.
        qreal right = 0;
        for (const DrawnText& run : drawn)
            right = std::max(right, run.at.x() + run.width);
        EXPECT_NEAR(line.front().at.x() + line.front().width, right, 1.5);
    }
}

// The arrow between a row's two fields (a rewrite's name and its address in the add row, a
// Wi-Fi rule's network and its profile) points from the first to the second on whichever side
// the row's direction puts them.
TEST_F(RightToLeftStudio, ArrowsInRowsPointFromTheNameToWhatItLeadsTo) {
    struct Row {
        const char* what;
        VEZIzarevTab tab;
        const char *from, *arrow, *to;
    } rows[] = {
        {"the rewrite add row", VEZIzarevTab::blocklists, "rewritePatternField", "rewriteArrow",
         "rewriteTargetField"},
        {"a Wi-Fi rule", VEZIzarevTab::wireGuardProfiles, "wifiRulePattern", "wifiRuleArrow",
         "wifiRuleProfile"},
    };
    openTab(VEZIzarevTab::blocklists);
    for (const ZembLanguage language :
         {ZembLanguage::en, ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        speak(language);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            viewModel->setSelectedTab(row.tab);
            settle();
            QWidget* parts[3];
            for (int index = 0; const char* name : {row.from, row.arrow, row.to}) {
                parts[index] = view->tabContent()->findChild<QWidget*>(QString::fromLatin1(name));
                ASSERT_NE(parts[index], nullptr) << name;
                ++index;
            }
            const auto centre = [this](QWidget* part) {
                return part->mapTo(view.get(), part->rect().center()).x();
            };
            const std::vector<DrawnText> drawn = drawnTexts(*parts[1]);
            ASSERT_EQ(drawn.size(), 1u);
            const QString glyph = drawn.front().text.trimmed();
            ASSERT_TRUE(glyph == QStringLiteral("\u2192") || glyph == QStringLiteral("\u2190"))
                << glyph.toStdString();
            const bool pointsRight = glyph == QStringLiteral("\u2192");
            const int from = centre(parts[0]), arrow = centre(parts[1]), to = centre(parts[2]);
            EXPECT_EQ(from < to, language.layoutDirection() == ZembLayoutDirection::leftToRight)
                << "the row mirrored";
            EXPECT_EQ(pointsRight, from < to) << glyph.toStdString() << " from " << from << " to " << to;
            EXPECT_TRUE(pointsRight ? from < arrow && arrow < to : to < arrow && arrow < from);
        }
    }
}

// The rewrite rows under the add row are laid out as it is: right to left the switch starts
// the row at the right end, the name stands right of the address and the arrow points from
// the name to the address; a click at the row's start side reaches the switch.
TEST_F(RightToLeftStudio, RewriteRowsRunInTheAddRowsDirection) {
    config.localRewrites = {DNSRewriteRule::make("nas.lan", "192.168.1.5")};
    openTab(VEZIzarevTab::blocklists);
    for (const ZembLanguage language : {ZembLanguage::en, ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        speak(language);
        const bool leftToRight = language.layoutDirection() == ZembLayoutDirection::leftToRight;
        const auto centre = [this](const char* name) {
            auto* part = view->tabContent()->findChild<QWidget*>(QString::fromLatin1(name));
            EXPECT_NE(part, nullptr) << name;
            return part ? part->mapTo(view.get(), part->rect().center()).x() : 0;
        };
        ASSERT_EQ(centre("rewritePatternField") < centre("rewriteTargetField"), leftToRight) << "the add row";
        auto* list = view->tabContent()->findChild<RulesRowListView*>(QStringLiteral("rewriteList"));
        ASSERT_NE(list, nullptr);
        const std::vector<DrawnText> drawn = drawnTexts(*list->viewport());
        const auto run = [&drawn](const QString& part) -> const DrawnText* {
            const auto found = std::find_if(drawn.begin(), drawn.end(),
                                            [&](const DrawnText& r) { return r.text.contains(part); });
            EXPECT_NE(found, drawn.end()) << part.toStdString();
            return found == drawn.end() ? nullptr : &*found;
        };
        const DrawnText* name = run(QStringLiteral("nas.lan"));
        const DrawnText* address = run(QStringLiteral("192.168.1.5"));
        const DrawnText* arrow = run(leftToRight ? QStringLiteral("\u2192") : QStringLiteral("\u2190"));
        ASSERT_TRUE(name && address && arrow);
        const qreal from = name->at.x(), via = arrow->at.x(), to = address->at.x();
        EXPECT_TRUE(leftToRight ? from < via && via < to : to < via && via < from)
            << from << " " << via << " " << to;
        // The switch sits at the row's start: the end of the list nearest the name.
        const QRect row = list->rowRect(0);
        const QPoint start(leftToRight ? row.left() + 18 : row.right() - 18, row.top() + RewriteRowDelegate::rowHeight / 2);
        EXPECT_LT(std::abs(start.x() - from), std::abs(start.x() - to));
        const bool enabled = viewModel->config().localRewrites.front().isEnabled;
        studioClick(list->viewport(), start);
        settle();
        EXPECT_NE(viewModel->config().localRewrites.front().isEnabled, enabled) << "the switch toggled";
    }
}

// The line under the custom DoH field that refuses an address, and the hint of the remote
// lists' card, in Arabic, Hebrew and Persian: the scheme "https://" they name and the address
// as typed each read as written where the wrapped label draws them, never "//:https".
TEST_F(RightToLeftStudio, TheSchemeInTheRefusalLineAndTheRemoteListHintReadsAsWritten) {
    config.upstream.preset = DNSUpstreamPreset::custom;
    config.upstream.protocolMode = DNSProtocolMode::dohPOST;
    config.upstream.customDoHURL = "https://127.0.0.1/dns-query";
    openTab(VEZIzarevTab::encryptedDNS);
    const QString typed = QStringLiteral("http://doh.example/dns-query");
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        speak(language);
        auto* field = control<QLineEdit>("customDoHField");
        ASSERT_NE(field, nullptr);
        field->setFocus();
        retype(field, typed);
        pressKey(field, Qt::Key_Return);
        settle();
        auto* refusal = control<QLabel>("customDoHProblem");
        ASSERT_TRUE(refusal && refusal->isVisibleTo(view.get()));
        const QString hint = QString::fromStdString(
            zembText("Enter a name and valid https:// blocklist URL.", "", std::nullopt, language));
        const struct {
            const char* what;
            QString text;
            qreal width;
            std::vector<QString> parts;
        } lines[] = {
            {"the refusal line", refusal->text(), qreal(refusal->contentsRect().width()),
             {QStringLiteral("https://"), typed}},
            {"the remote lists' hint", hint, 100000, {QStringLiteral("https://")}},
        };
        for (const auto& line : lines) {
            SCOPED_TRACE(std::string(line.what) + ": " + line.text.toStdString());
            const RightToLeftParagraph laid(line.text, line.width);
            for (const QString& part : line.parts)
                EXPECT_TRUE(laid.keepsItsOrder(part, line.text.indexOf(part))) << part.toStdString();
        }
    }
}

// Every label, tooltip and window title of the five tabs, the Version & Logs sheet and the
// link's question, and the tray's tooltip, that holds words of a right-to-left interface
// language is a right-to-left paragraph as Qt or the tray host decides it (by its first
// strong character): a text that begins with a Latin word, a name or a figure, from a
// catalog or put together in code, is caught here. So are the standing notices above the
// tabs (another program, by its Latin name, holding the configuration; entries of it left
// out) and the messages under the custom DoH and DoT fields. A selectable label lays its
// text out through a text document, which looks inside isolates for the first strong
// character: there a value isolated at the start must not decide either.
TEST_F(RightToLeftStudio, EveryShownTextWithRightToLeftWordsIsARightToLeftParagraph) {
    // A custom upstream shows its fields; a rewrite whose switch is no boolean is left out of
    // config.json when read, which a standing notice tells.
    config.upstream.preset = DNSUpstreamPreset::custom;
    config.upstream.protocolMode = DNSProtocolMode::dohPOST;
    config.upstream.customDoHURL = "https://127.0.0.1/dns-query";
    config.localRewrites = {DNSRewriteRule::make("a.lan", "10.0.0.1"), DNSRewriteRule::make("b.lan", "10.0.0.2")};
    adjustEnvironment = [this](VEZIzarevViewModel::Environment& environment) {
        environment.configLockWait = std::chrono::milliseconds(200);
        std::ifstream written(harness.configFile());
        nlohmann::json stored = nlohmann::json::parse(written);
        stored["localRewrites"][1]["isEnabled"] = "yes";
        std::ofstream(harness.configFile(), std::ios::trunc) << stored.dump(2);
    };
    openTab(VEZIzarevTab::shieldQueries);
    // Another program holds the configuration while a change waits to be written.
    ZembTestDaemon holder({"python3", "-c",
                           "import fcntl, sys, time\n"
                           "f = open(sys.argv[1], 'a')\n"
                           "fcntl.flock(f, fcntl.LOCK_EX)\n"
                           "print('held', flush=True)\n"
                           "time.sleep(600)\n",
                           (harness.dataFolder() / "config.json.lock").string()});
    ASSERT_EQ(holder.readLine(std::chrono::seconds(30)), std::optional<std::string>("held"));
    viewModel->updateConfig([](ZembDNSConfig& c) { c.cacheEnabled = !c.cacheEnabled; });
    const auto standing = [this](std::string_view id) {
        const auto& shown = viewModel->notices().standing();
        return std::any_of(shown.begin(), shown.end(), [id](const auto& notice) { return notice.id == id; });
    };
    ASSERT_TRUE(runEventsUntil([&] { return standing("configLockHeld"); }));
    ASSERT_TRUE(standing("configKeptAside"));
    // The tray item as the program makes it: the tray host shows its tooltip.
    MenuBarDNSController tray(*viewModel, *commands);
    const auto expectRightToLeft = [](QString text, const std::string& where) {
        // A tooltip in rich text takes each paragraph's direction from its text, not its markup.
        if (Qt::mightBeRichText(text))
            text = QTextDocumentFragment::fromHtml(text).toPlainText();
        if (ZembParagraphDirection::holdsRightToLeftLetters(text.toStdString()))
            EXPECT_TRUE(text.isRightToLeft()) << where << ": " << text.toStdString();
    };
    // A selectable label: each paragraph as its text document lays it out.
    const auto expectDocumentRightToLeft = [](const QString& text, const std::string& where) {
        QTextDocument document;
        document.setPlainText(text);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            if (ZembParagraphDirection::holdsRightToLeftLetters(block.text().toStdString()))
                EXPECT_EQ(block.textDirection(), Qt::RightToLeft)
                    << where << " (selectable): " << block.text().toStdString();
    };
    const auto expectEveryTextRightToLeft = [&](QWidget& window, const std::string& where) {
        QList<QWidget*> widgets = window.findChildren<QWidget*>();
        widgets.push_back(&window);
        for (const QWidget* widget : widgets) {
            const std::string name =
                where + " " + widget->metaObject()->className() + " " + widget->objectName().toStdString();
            expectRightToLeft(widget->toolTip(), name);
            if (widget->isWindow())
                expectRightToLeft(widget->windowTitle(), name + " (its title)");
            if (const auto* label = qobject_cast<const QLabel*>(widget);
                label && label->textFormat() == Qt::PlainText && label->isVisibleTo(&window)) {
                expectRightToLeft(label->text(), name);
                if (label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
                    expectDocumentRightToLeft(label->text(), name);
            }
        }
    };
    // The shown label of the studio whose text holds `part`.
    const auto shownLabel = [this](const QString& objectName, const QString& part) {
        for (const QLabel* label : view->findChildren<QLabel*>(objectName))
            if (label->isVisibleTo(view.get()) && label->text().contains(part))
                return true;
        return false;
    };
    for (const ZembLanguage language : {ZembLanguage::ar, ZembLanguage::he, ZembLanguage::fa}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        speak(language);
        for (const VEZIzarevTab::Value tab : VEZIzarevTab::allCases) {
            viewModel->setSelectedTab(tab);
            settle();
            if (tab == VEZIzarevTab::encryptedDNS) {
                // Addresses no resolver could use, typed and committed: the lines under the fields.
                const struct {
                    const char* field;
                    const char* problem;
                    QString typed;
                } refused[] = {
                    {"customDoHField", "customDoHProblem", QStringLiteral("http://doh.example/dns-query")},
                    {"customDoTHostField", "customDoTHostProblem", QStringLiteral("tls://dot.example")},
                };
                for (const auto& entry : refused) {
                    auto* field = control<QLineEdit>(entry.field);
                    ASSERT_NE(field, nullptr) << entry.field;
                    field->setFocus();
                    retype(field, entry.typed);
                    pressKey(field, Qt::Key_Return);
                    settle();
                    ASSERT_TRUE(shownLabel(QString::fromLatin1(entry.problem), entry.typed)) << entry.problem;
                }
            }
            ASSERT_TRUE(shownLabel(QStringLiteral("standingNoticeText"), QStringLiteral("python3")))
                << "the notice of the lock's holder";
            expectEveryTextRightToLeft(*view, std::string(VEZIzarevTab(tab).rawValue()));
        }
        ASSERT_NE(tray.statusItem(), nullptr);
        expectRightToLeft(tray.statusItem()->toolTip(), "the tray's tooltip");

        // The Version & Logs sheet, opened by a click on the header's version badge.
        ZembVersionBadgeButton* badge = view->versionBadge();
        ASSERT_NE(badge, nullptr);
        studioClick(badge->badgeButton(), badge->badgeButton()->rect().center());
        ASSERT_TRUE(runEventsUntil([&] { return badge->sheet() != nullptr && badge->sheet()->isVisible(); }));
        settle();
        expectEveryTextRightToLeft(*badge->sheet(), "the Version & Logs sheet");
        badge->sheetState().setPresented(false);
        ASSERT_TRUE(runEventsUntil([&] { return badge->sheet() == nullptr; }));

        const std::unique_ptr<QMessageBox> question(zembDNSURLCommandConfirmation(
            QString::fromStdString(
                viewModel->urlCommandConfirmationText(DNSURLCommand::switchProfile(NetworkProfileKind::maxPrivacy))),
            language));
        question->show();
        settle();
        expectEveryTextRightToLeft(*question, "the link's question");
    }
    // The holder lets go: the waiting change is written and the notice goes.
    holder.terminate();
    EXPECT_TRUE(runEventsUntil([&] { return !standing("configLockHeld"); }));
    EXPECT_TRUE(runEventsUntil([&] { return !viewModel->isSavingConfigInBackground(); }));
}

}  // namespace

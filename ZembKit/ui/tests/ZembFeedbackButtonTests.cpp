/*
 * Tests the feedback button in its two looks: the texts it shows, the form address it builds from
 * app, version, kind and language, and what it does with an unusable base address. The service's
 * URL opener is replaced by a recorder, so a click leaves a QUrl to inspect and starts no browser.
 * That opener is global, so a recorder has to be alive during every click and puts the default
 * back when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QUrlQuery>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/tests/support/ZembTestFeedbackDesk.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackButton.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackServiceDesktop.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"
#include "ZembKit/ui/tests/support/ZembShellTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

namespace {

// Registered before main() runs, as the variable's initialiser. GoogleTest owns and deletes the
// environment.
const auto* const feedbackHome = ::testing::AddGlobalTestEnvironment(new ZembTestFeedbackHome);

// Records what the button would open instead of starting a browser.
class OpenedURLs {
public:
    // The opener keeps a pointer to this object, so a recorder must stay where it was built and
    // must not be copied or moved. Only one may live at a time, because the destructor clears the
    // opener whoever set it.
    OpenedURLs() {
        ZembFeedbackService::setURLOpener([this](const QUrl& url) { urls.push_back(url); });
    }
    ~OpenedURLs() { ZembFeedbackService::setURLOpener({}); }
    std::vector<QUrl> urls;
};

// The short version and the build number: the form may receive the first but not the second.
const ZembAppVersion version{"2.1.0", "45"};
// A loopback base, which is accepted with plain http; the test for unusable addresses shows that
// plain http to another host is not.
const std::string testBase = "http://127.0.0.1:9";

}  // namespace

TEST(ZembFeedbackButton, BothLooksShowTheirTextsAndOpenTheFormInTheButtonsLanguage) {
    struct Row {
        ZembFeedbackButtonStyle style;
        ZembLanguage language;
        const char* tooltip;
        const char* title;  // the pill's label; the chip shows none
        const char* path;
    };
    // Each look appears in both languages. The path depends on the language alone, and both looks
    // share one tooltip.
    const Row rows[] = {
        {ZembFeedbackButtonStyle::compactIcon, ZembLanguage::en, "Listening to you — Report a bug or share an idea", "",
         "/en/feedback"},
        {ZembFeedbackButtonStyle::labeledPill, ZembLanguage::en, "Listening to you — Report a bug or share an idea",
         "Send Feedback & Ideas", "/en/feedback"},
        {ZembFeedbackButtonStyle::compactIcon, ZembLanguage::tr, "Sizi dinliyoruz — Hata bildir veya fikir paylaş", "",
         "/tr/geri-bildirim"},
        {ZembFeedbackButtonStyle::labeledPill, ZembLanguage::tr, "Sizi dinliyoruz — Hata bildir veya fikir paylaş",
         "Geri Bildirim & Fikir Gönder", "/tr/geri-bildirim"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // A new recorder for each row, so that exactly one URL is expected after the click.
        OpenedURLs opened;
        // The name is passed with a space and in mixed case, yet the query must carry "zembdns".
        ZembFeedbackButton button("Zemb DNS", version, ZembFeedbackKind::bug, row.language, row.style, testBase);
        QAbstractButton& inner = *button.button();
        EXPECT_EQ(inner.toolTip(), QString::fromUtf8(row.tooltip));
        EXPECT_EQ(inner.text(), QString::fromUtf8(row.title));
        const bool compact = row.style == ZembFeedbackButtonStyle::compactIcon;
        // Only the chip names itself for assistive technology: the pill has its title.
        EXPECT_EQ(inner.accessibleName(), compact ? QString::fromUtf8(row.tooltip) : QString());
        // The pill is built on the glass button and the chip is not, so the type shows that the
        // right look was made.
        EXPECT_EQ(dynamic_cast<ZembGlassButton*>(&inner) != nullptr, !compact);
        EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

        zembTestClick(inner);
        ASSERT_EQ(opened.urls.size(), 1u);
        const QUrl& url = opened.urls.front();
        EXPECT_EQ(url.scheme(), "http");
        EXPECT_EQ(url.path(), row.path);
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue("type"), "bug");
        EXPECT_EQ(query.queryItemValue("source"), "desktop_app");
        EXPECT_EQ(query.queryItemValue("app"), "zembdns");
        // The short version only; the build number never reaches the form.
        EXPECT_EQ(query.queryItemValue("version"), "2.1.0");
        EXPECT_FALSE(url.toString().contains("45"));
    }
}

TEST(ZembFeedbackButton, AnUnusableAddressOpensNothingOrTheBuiltInForm) {
    // Slashes only resolve to an empty base, which forms no URL; a planted file: or
    // plain-http address elsewhere is skipped for the built-in https one.
    struct Row {
        // The base address handed to the button, in place of the built-in one.
        std::optional<std::string> base;
        std::size_t opens;
    };
    const Row rows[] = {{"///", 0}, {"file:///etc", 1}, {"http://evil.example", 1}};
    for (const Row& row : rows) {
        OpenedURLs opened;
        ZembFeedbackButton button("ZembDNS", version, ZembFeedbackKind::general, ZembLanguage::en,
                                  ZembFeedbackButtonStyle::compactIcon, row.base);
        zembTestClick(*button.button());
        // An ASSERT, because front() below needs a non-empty list.
        ASSERT_EQ(opened.urls.size(), row.opens) << row.base.value_or("");
        if (row.opens) {
            EXPECT_EQ(opened.urls.front().host(), "feedback.zembrakor.example");
        }
    }
}

TEST(ZembFeedbackButton, FollowsTheLanguageTheHostPassesBack) {
    ZembFeedbackButton button("ZembDNS", version, ZembFeedbackKind::feature, ZembLanguage::en,
                              ZembFeedbackButtonStyle::labeledPill, std::nullopt);
    const int englishWidth = button.sizeHint().width();
    // The button keeps the language it was given, so the host has to pass a new one in. Text,
    // tooltip and size hint must all follow.
    button.setLanguage(ZembLanguage::tr);
    EXPECT_EQ(button.button()->text(), "Geri Bildirim & Fikir Gönder");
    EXPECT_EQ(button.button()->toolTip(), "Sizi dinliyoruz — Hata bildir veya fikir paylaş");
    EXPECT_GT(button.sizeHint().width(), englishWidth) << "the longer Turkish title widens the pill";
}

TEST(ZembFeedbackButton, AnAmpersandInTheTitleIsNoShortcut) {
    for (ZembLanguage language : {ZembLanguage(ZembLanguage::en), ZembLanguage(ZembLanguage::tr)}) {
        SCOPED_TRACE(language.rawValue());
        OpenedURLs opened;
        // Declared after the recorder and so destroyed before it: the window and the pill it owns
        // are gone before the opener is reset.
        QWidget window;
        auto* pill = new ZembFeedbackButton("ZembDNS", version, ZembFeedbackKind::feature, language,
                                            ZembFeedbackButtonStyle::labeledPill, testBase, &window);
        // The ampersand must still be in the text, or the checks below would pass without testing
        // anything. Qt reads "&" before a character as a mnemonic, and here a space follows, which
        // would make Alt+Space the shortcut.
        ASSERT_TRUE(pill->button()->text().contains('&'));
        EXPECT_TRUE(pill->button()->shortcut().isEmpty()) << pill->button()->shortcut().toString().toStdString();
        // Qt derives the shortcut anew when a button's text is set, so clearing it once is not
        // enough.
        pill->setLanguage(language == ZembLanguage::en ? ZembLanguage::tr : ZembLanguage::en);
        EXPECT_TRUE(pill->button()->shortcut().isEmpty()) << "after a language switch";

        // Qt delivers shortcuts only in the active window, so without focus the key press would
        // prove nothing.
        ASSERT_TRUE(zembFocus(&window));
        zembPressKey(&window, Qt::Key_Space, Qt::AltModifier, " ");
        // A mnemonic presses its button at once and clicks it a moment later.
        EXPECT_FALSE(pill->button()->isDown()) << "Alt+Space pressed the pill";
        // Handles events still queued by the key press before checking that no URL was opened.
        zembFlushEvents();
        EXPECT_TRUE(opened.urls.empty()) << "Alt+Space opened the form";
    }
}

/*
 * Drives the feedback sheet as a user and its host would, and checks that its widgets and the
 * state behind it agree. Tests build a sheet through the fixture, find its parts by object name,
 * and then click, type, paste, choose files or write to the state with update() before reading
 * back labels, visibility and state. Tests that send a note talk to a test desk, whose answer
 * arrives through the event loop, so they wait on the state's changed signal. The clipboard, the
 * current language and the URL opener belong to the whole process; the tests that replace the last
 * two put them back at their end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrlQuery>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFeedbackDesk.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackServiceDesktop.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackSheet.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackSheetParts.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/tests/support/ZembShellTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembFeedbackSheetTests {

namespace {

// Registered during static initialisation, so googletest sets it up before the first test runs.
// Googletest takes ownership of the environment, which is why nothing here deletes it.
const auto* const feedbackHome = ::testing::AddGlobalTestEnvironment(new ZembTestFeedbackHome);

// The version line shows only the first string, as "ZembDNS v2.1.0", and the browser address
// carries the same string as its version; "45" turns up in neither.
const ZembAppVersion version{"2.1.0", "45"};
// The tests compare the chosen tile with this palette's own accent colour, so they do not depend
// on which palette comes first.
const ZembProductPalette palette = ZembProductPalette::allCases().front();

// Searches the whole tree below the sheet by object name and type. It throws instead of returning
// null, so a renamed part, or one of another widget type, fails the test with its name in the
// message.
template <typename T = QWidget>
T& part(const QWidget& sheet, const char* name) {
    // findChild hands out a mutable pointer even from a const widget, so a test may click a part
    // of a sheet that it holds by const reference.
    T* found = sheet.findChild<T*>(name);
    if (!found)
        throw std::runtime_error(std::string("no part named ") + name);
    return *found;
}

QString labelText(const QWidget& sheet, const char* name) {
    return part<QLabel>(sheet, name).text();
}

// Shown as it would be on screen: the widget and every ancestor up to the sheet.
bool shows(const QWidget& sheet, const char* name) {
    // isVisibleTo answers for the sheet as if it were open, so the sheet itself need not be shown
    // first. A name that matches no widget gives false too, just like a hidden part.
    const QWidget* widget = sheet.findChild<QWidget*>(name);
    return widget && widget->isVisibleTo(&sheet);
}

// Encodes a picture of one flat colour, so a test can recognise it after a round trip by reading a
// single pixel. The buffer must be open for writing before save() can put the PNG into bytes.
QByteArray png(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void putPNGOnClipboard(const QByteArray& bytes) {
    // The clipboard takes ownership of the mime data, so it is not deleted here. Setting raw bytes
    // under "image/png", rather than an image, lets a test check that exactly these bytes come out
    // again.
    auto* contents = new QMimeData;
    contents->setData("image/png", bytes);
    QApplication::clipboard()->setMimeData(contents);
}

// Waits for the state to satisfy a condition, as its changes arrive.
bool waitFor(ZembFeedbackSheetState& state, const std::function<bool()>& done) {
    // Asked before waiting, because a change that has already happened sends no further signal and
    // the loop would then run until the timeout.
    if (done())
        return true;
    QEventLoop loop;
    // The loop is the connection's context object, so the connection ends with the loop and the
    // lambda cannot run after its captured references are gone.
    QObject::connect(&state, &ZembFeedbackSheetState::changed, &loop, [&] {
        if (done())
            loop.quit();
    });
    // Bounds the wait to sixty seconds. The condition is asked once more after the loop, so a
    // timeout shows up as false; a timer still pending after an early finish goes away with the
    // loop.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Each test gets its own counter and folder. A sheet's close action captures the fixture, so the
// sheet must not outlive it; the tests keep their sheets in local variables for that reason.
class FeedbackSheet : public ::testing::Test {
protected:
    // Builds a sheet without showing it. With closable false the sheet receives an empty function,
    // which is how a host says that it has no close action; otherwise each close request adds one
    // to closes.
    std::unique_ptr<ZembFeedbackSheet> makeSheet(ZembLanguage language = ZembLanguage::en,
                                                 std::optional<std::string> base = std::nullopt,
                                                 bool closable = true, std::string appName = "ZembDNS",
                                                 ZembAppVersion shown = version) {
        auto sheet = std::make_unique<ZembFeedbackSheet>(appName, shown, palette, language, base,
                                                         closable ? std::function<void()>([this] { ++closes; })
                                                                  : std::function<void()>());
        sheet->resize(ZembFeedbackSheet::minimumPageSize);
        return sheet;
    }
    // Puts a function in place of the file dialog and clicks the button that asks it. An empty
    // optional stands for a cancelled dialog, unlike an empty list. The paths are captured by
    // value because the sheet keeps the function after this call returns.
    void choose(ZembFeedbackSheet& sheet, std::optional<QStringList> paths) {
        sheet.setFileChooser([paths](QWidget*) { return paths; });
        zembTestClick(part<QAbstractButton>(sheet, "feedbackChoose"));
    }
    // Writes into the fixture's folder and returns the full path. The QFile closes as the function
    // ends, so the contents are on disk before the sheet reads them. Using a name twice in one
    // test overwrites the earlier file.
    QString file(const QString& name, const QByteArray& contents) {
        const QString path = QString::fromStdString(folder.path()) + "/" + name;
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(contents);
        return path;
    }

    // Counts close requests that reached the host, from the Close button and from Done alike.
    int closes = 0;
    ZembTestFolder folder{"zemb-feedback-sheet"};
};

}  // namespace

// Nothing is touched before the first group of checks, so they describe a new sheet. After that,
// one click on a tile and one on Close show that input reaches the state and the host.
TEST_F(FeedbackSheet, OpensOnAFeatureNoteWithEmptyFieldsAndTheProductsLook) {
    auto sheet = makeSheet();
    const ZembFeedbackSheet& page = *sheet;
    EXPECT_GE(page.minimumWidth(), 560);
    EXPECT_GE(page.minimumHeight(), 540);
    EXPECT_EQ(labelText(page, "feedbackTitle"), "We continuously improve our programs by listening to you");
    EXPECT_EQ(labelText(page, "feedbackSubtitle"),
              "Spotted a bug in ZembDNS, have a feature wish, or a new app idea? Share your email and an optional "
              "screenshot.");
    const QColor accent = zembQColor(palette.accentColor());
    // Goes through all kinds, building each tile's name from the kind's raw value. A kind in
    // allCases without a tile of that name makes part() throw, and so does a raw value changed on
    // one side only.
    for (ZembFeedbackKind kind : ZembFeedbackKinds::allCases) {
        const std::string name = "feedbackKind-" + std::string(ZembFeedbackKinds::rawValue(kind));
        const auto& tile = part<ZembFeedbackKindTile>(page, name.c_str());
        // Feature is the kind a new sheet starts with. Its tile alone has the accent symbol, the
        // brighter surface and the heavier title, so these three must change together with
        // isChecked().
        const bool chosen = kind == ZembFeedbackKind::feature;
        EXPECT_EQ(tile.isChecked(), chosen) << name;
        EXPECT_EQ(tile.symbolColour(), chosen ? accent : ZembGlassTokens::textSecondary()) << name;
        EXPECT_EQ(tile.fillColour(), chosen ? ZembGlassTokens::surface3() : ZembGlassTokens::surface1()) << name;
        EXPECT_EQ(tile.titleFont().weight(), chosen ? QFont::DemiBold : QFont::Medium) << name;
    }
    for (const char* field : {"feedbackEmail", "feedbackSenderName", "feedbackSubject"})
        EXPECT_TRUE(part<QLineEdit>(page, field).text().isEmpty()) << field;
    EXPECT_EQ(part<QLineEdit>(page, "feedbackSenderName").placeholderText(), "Optional");
    EXPECT_TRUE(part<QPlainTextEdit>(page, "feedbackMessage").toPlainText().isEmpty());
    EXPECT_FALSE(shows(page, "feedbackHint"));
    EXPECT_FALSE(shows(page, "feedbackErrorBanner"));
    EXPECT_FALSE(shows(page, "feedbackScreenshotStrip"));
    EXPECT_FALSE(shows(page, "feedbackReceiptCard"));
    EXPECT_TRUE(shows(page, "feedbackClose"));
    auto& send = part<QAbstractButton>(page, "feedbackSend");
    // Send is enabled even while the fields are empty. An empty address is reported in the banner
    // after the click, not by a disabled button.
    EXPECT_TRUE(send.isEnabled());
    EXPECT_EQ(send.text(), "Send Feedback");
    EXPECT_EQ(labelText(page, "feedbackVersionLine"), "ZembDNS v2.1.0");
    EXPECT_EQ(part<QLabel>(page, "feedbackVersionLine").palette().color(QPalette::WindowText),
              ZembGlassTokens::textMuted());

    // Choosing a kind moves the accent to its tile.
    zembTestClick(part<QAbstractButton>(page, "feedbackKind-bug"));
    EXPECT_EQ(sheet->state().kind, ZembFeedbackKind::bug);
    EXPECT_TRUE(part<ZembFeedbackKindTile>(page, "feedbackKind-bug").isChecked());
    EXPECT_FALSE(part<ZembFeedbackKindTile>(page, "feedbackKind-feature").isChecked());

    // Close and Escape go to the host.
    zembTestClick(part<QAbstractButton>(page, "feedbackClose"));
    // The sheet only calls the host's function; one click must give exactly one call.
    EXPECT_EQ(closes, 1);
    // This compares the shortcut set on the button; no Escape key is sent here.
    EXPECT_EQ(part<QAbstractButton>(page, "feedbackClose").shortcut(), QKeySequence(Qt::Key_Escape));
}

// An empty close function means the two buttons are never created, so findChild gives null instead
// of a hidden widget. The version's first string is empty here, and the line then ends at "v"
// without falling back to "3".
TEST_F(FeedbackSheet, WithoutACloseActionThereIsNoCloseOrDoneButton) {
    auto sheet = makeSheet(ZembLanguage::tr, std::nullopt, false, "ZembDNS", {"", "3"});
    EXPECT_EQ(sheet->findChild<QWidget*>("feedbackClose"), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("feedbackDone"), nullptr);
    EXPECT_EQ(labelText(*sheet, "feedbackVersionLine"), "ZembDNS v");
    EXPECT_EQ(labelText(*sheet, "feedbackTitle"), "Sizi dinleyerek programlarımızı sürekli geliştiriyoruz");
    EXPECT_EQ(part<QAbstractButton>(*sheet, "feedbackSend").text(), "Geri Bildirimi Gönder");
}

TEST_F(FeedbackSheet, LaysItselfOutRightToLeftForArabicPersianAndHebrew) {
    const std::pair<ZembLanguage, Qt::LayoutDirection> rows[] = {
        {ZembLanguage::ar, Qt::RightToLeft}, {ZembLanguage::fa, Qt::RightToLeft}, {ZembLanguage::he, Qt::RightToLeft},
        {ZembLanguage::en, Qt::LeftToRight}, {ZembLanguage::tr, Qt::LeftToRight},
    };
    // Two parts inside the sheet are checked besides the sheet itself, because a child with a
    // direction of its own would not follow its parent. The left-to-right rows show that the
    // direction comes from the language and is not fixed.
    for (const auto& [language, direction] : rows) {
        auto sheet = makeSheet(language);
        EXPECT_EQ(sheet->layoutDirection(), direction) << language.rawValue();
        EXPECT_EQ(part(*sheet, "feedbackSend").layoutDirection(), direction) << language.rawValue();
        EXPECT_EQ(part(*sheet, "feedbackKind-bug").layoutDirection(), direction) << language.rawValue();
    }
}

TEST_F(FeedbackSheet, AnAmpersandInAKindTitleIsNoShortcut) {
    auto sheet = makeSheet();
    auto& feature = part<ZembFeedbackKindTile>(*sheet, "feedbackKind-feature");
    // Qt reads an ampersand in a button's text as the mark of an Alt shortcut on the next
    // character, here the space, which would make it Alt+Space. The text must still hold a single
    // ampersand, so the shortcut has to be removed without changing the title.
    EXPECT_EQ(feature.text(), "Feature & Improvement");
    for (ZembFeedbackKind kind : ZembFeedbackKinds::allCases) {
        const std::string name = "feedbackKind-" + std::string(ZembFeedbackKinds::rawValue(kind));
        EXPECT_TRUE(part<QAbstractButton>(*sheet, name.c_str()).shortcut().isEmpty()) << name;
    }
    // Feature is chosen on a new sheet, so a stray shortcut choosing it again would change
    // nothing. Moving to bug first makes such a choice visible in the state.
    zembTestClick(part<QAbstractButton>(*sheet, "feedbackKind-bug"));
    // Qt matches shortcuts only in the active window, so without focus the key press would prove
    // nothing. That is why the test stops here if focus cannot be had.
    ASSERT_TRUE(zembFocus(&part<QLineEdit>(*sheet, "feedbackEmail")));
    zembPressKey(sheet.get(), Qt::Key_Space, Qt::AltModifier, " ");
    // A button shortcut can hold the tile down before it clicks, so both the pressed look and the
    // chosen kind are checked.
    EXPECT_FALSE(feature.isDown()) << "Alt+Space pressed a tile";
    EXPECT_EQ(sheet->state().kind, ZembFeedbackKind::bug) << "Alt+Space chose a kind";
}

TEST_F(FeedbackSheet, FollowsTheLanguageTheHostPassesBackAndKeepsTheNote) {
    auto sheet = makeSheet();
    // Fills the note and raises a banner in one update, so the language switch has a kind, two
    // texts and an error to carry over.
    sheet->state().update([](ZembFeedbackSheetState& state) {
        state.kind = ZembFeedbackKind::bug;
        state.email = "ada@host.example";
        state.message = "The flush button stays grey.";
        state.errorMessage = "Server said no";
    });
    // The host sets the new language on the sheet it already has. Titles, button texts and
    // placeholders must change, while what the user entered stays as it is.
    sheet->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(sheet->language(), ZembLanguage::tr);
    EXPECT_EQ(labelText(*sheet, "feedbackTitle"), "Sizi dinleyerek programlarımızı sürekli geliştiriyoruz");
    EXPECT_EQ(part<QAbstractButton>(*sheet, "feedbackSend").text(), "Geri Bildirimi Gönder");
    EXPECT_EQ(part<QAbstractButton>(*sheet, "feedbackKind-feature").text(), "Özellik & İyileştirme");
    EXPECT_EQ(part<QLineEdit>(*sheet, "feedbackEmail").placeholderText(),
              ZembFeedbackSheet::emailPlaceholder(ZembLanguage::tr));
    EXPECT_EQ(part<QLineEdit>(*sheet, "feedbackEmail").text(), "ada@host.example");
    EXPECT_EQ(part<QPlainTextEdit>(*sheet, "feedbackMessage").toPlainText(), "The flush button stays grey.");
    EXPECT_TRUE(part<ZembFeedbackKindTile>(*sheet, "feedbackKind-bug").isChecked());
    EXPECT_TRUE(shows(*sheet, "feedbackErrorBanner"));
    // Typing after the switch still reaches the note.
    auto& email = part<QLineEdit>(*sheet, "feedbackEmail");
    email.end(false);
    // A key press makes the line edit emit textEdited, which setText does not, so this takes the
    // same way into the state as real typing. It is sent straight to the field and needs no focus.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m");
    QCoreApplication::sendEvent(&email, &typed);
    EXPECT_EQ(sheet->state().email, "ada@host.examplem");
    // The sheet has been left-to-right until now, so this shows that the direction also changes on
    // a living sheet and reaches the parts inside it, not only during construction.
    sheet->setLanguage(ZembLanguage::he);
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(part(*sheet, "feedbackSend").layoutDirection(), Qt::RightToLeft);
}

// One sheet goes through the whole sequence, so the counts build on each other: 0 for the empty
// clipboard, then 1, 2 and 3 for three kinds of content, 5 after two more, and still 5 after the
// refused paste.
TEST_F(FeedbackSheet, PastingUsesTheHintForAnEmptyClipboardAndStopsAtFive) {
    auto sheet = makeSheet();
    ZembFeedbackSheetState& state = sheet->state();
    auto& paste = part<QAbstractButton>(*sheet, "feedbackPaste");

    QApplication::clipboard()->clear();
    zembTestClick(paste);
    EXPECT_TRUE(state.screenshots.empty());
    EXPECT_EQ(labelText(*sheet, "feedbackHint"),
              "No image found on the clipboard right now. Take a screenshot first, then click Paste.");
    EXPECT_TRUE(shows(*sheet, "feedbackHint"));
    EXPECT_FALSE(shows(*sheet, "feedbackErrorBanner")) << "an empty clipboard is a hint, not an error";

    // PNG bytes are taken unchanged; any other image becomes PNG.
    const QByteArray red = png(40, 20, Qt::red);
    putPNGOnClipboard(red);
    zembTestClick(paste);
    ASSERT_EQ(state.screenshots.size(), 1u);
    // Compared byte by byte, because a picture that was decoded and encoded again could look the
    // same and still have other bytes.
    EXPECT_EQ(state.screenshots[0].data, std::vector<std::uint8_t>(red.begin(), red.end()));
    EXPECT_EQ(state.screenshots[0].mimeType, "image/png");
    EXPECT_TRUE(state.screenshots[0].filename.starts_with("clipboard-"));
    EXPECT_EQ(labelText(*sheet, "feedbackHint"), "Screenshot pasted from clipboard.");
    // This image goes on the clipboard as pixels, without PNG bytes supplied by the test, so the
    // sheet has to do the encoding. The result is checked by a pixel, since the exact bytes are
    // the encoder's business; PNG is lossless, so the colour must match exactly.
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QApplication::clipboard()->setImage(blue);
    zembTestClick(paste);
    ASSERT_EQ(state.screenshots.size(), 2u);
    QImage readBack;
    ASSERT_TRUE(readBack.loadFromData(state.screenshots[1].data.data(), int(state.screenshots[1].data.size()), "PNG"));
    EXPECT_EQ(readBack.pixelColor(3, 3), QColor(Qt::blue));
    // Empty PNG data counts as none; an image of another type is converted.
    QImage green(6, 6, QImage::Format_RGB32);
    green.fill(Qt::green);
    QByteArray bmp;
    QBuffer bmpBuffer(&bmp);
    bmpBuffer.open(QIODevice::WriteOnly);
    green.save(&bmpBuffer, "BMP");
    // Offers two formats at once: a PNG entry that exists but holds no bytes, and a complete BMP.
    // A sheet that only asked whether PNG is offered would attach nothing useful, so it has to
    // look at the length and go on to the other image.
    auto* mixed = new QMimeData;
    mixed->setData("image/png", QByteArray());
    mixed->setData("image/bmp", bmp);
    QApplication::clipboard()->setMimeData(mixed);
    zembTestClick(paste);
    ASSERT_EQ(state.screenshots.size(), 3u);
    ASSERT_TRUE(readBack.loadFromData(state.screenshots[2].data.data(), int(state.screenshots[2].data.size()), "PNG"));
    EXPECT_EQ(readBack.pixelColor(2, 2), QColor(Qt::green));
    EXPECT_TRUE(shows(*sheet, "feedbackScreenshotStrip"));
    // The strip holds one tile for each attachment, so the count must follow the state.
    EXPECT_EQ(sheet->findChildren<ZembFeedbackScreenshotTile*>().size(), 3);

    // The green image is still on the clipboard, so each click attaches it again; repeated content
    // is not filtered out. Three attachments become five, which is the limit.
    for (int more = 0; more < 2; ++more)
        zembTestClick(paste);
    ASSERT_EQ(state.screenshots.size(), 5u);
    // A successful paste writes its own hint, as seen above. With this text in place beforehand, a
    // refused paste that touched the hint would show.
    state.update([](ZembFeedbackSheetState& s) { s.statusHint = "earlier hint"; });
    zembTestClick(paste);
    EXPECT_EQ(state.screenshots.size(), 5u) << "a fifth paste is the last";
    EXPECT_EQ(labelText(*sheet, "feedbackErrorText"), "You can attach up to 5 screenshots.");
    EXPECT_TRUE(shows(*sheet, "feedbackErrorBanner"));
    EXPECT_EQ(labelText(*sheet, "feedbackHint"), "earlier hint") << "the refusal leaves the hint alone";
}

// Each row gives a new sheet a list of paths and checks which files were attached, in which order,
// and which message is left in the banner.
TEST_F(FeedbackSheet, ChosenFilesAreCheckedInOrder) {
    const QByteArray image = png(4, 4, Qt::green);
    // Filled with the letter x, so this is no real image, and yet it is expected to be attached:
    // files are judged by size, not by content. Exactly maxScreenshotBytes is accepted and one
    // byte more is refused, which fixes the limit as inclusive.
    const QString atLimit = file("exact.png", QByteArray(int(ZembFeedbackService::maxScreenshotBytes), 'x'));
    const QString overLimit = file("over.png", QByteArray(int(ZembFeedbackService::maxScreenshotBytes) + 1, 'x'));
    const QString empty = file("empty.png", QByteArray());
    // This path is never written, so opening it fails.
    const QString missing = QString::fromStdString(folder.path()) + "/missing.png";
    struct Row {
        const char* what;
        // Number of attachments put into the state before the files are chosen.
        int already;
        QStringList chosen;
        std::vector<std::string> attached;  // file names added, in order
        // No value means that the banner must stay unset, not merely empty.
        std::optional<std::string> banner;
    };
    // The files are written while this table is built, so they exist before the first row runs.
    // With three attached there is room for 5 - 3 = 2 more, so 1.png and 2.png go in and the rest
    // raise the banner. A file over the size limit does not end the loop: after.png behind it is
    // still attached. /dev/zero reports no useful size and never reaches an end, so the limit must
    // hold during reading; a read to the end would never return.
    const Row rows[] = {
        {"types by extension in any case",
         0,
         {file("a.JPG", image), file("b.GIF", image), file("c.webp", image), file("d.png", image),
          file("noextension", image)},
         {"a.JPG", "b.GIF", "c.webp", "d.png", "noextension"},
         std::nullopt},
        {"three attached and four chosen", 3, {file("1.png", image), file("2.png", image), file("3.png", image),
                                                file("4.png", image)},
         {"1.png", "2.png"}, "You can attach up to 5 screenshots."},
        {"at the limit kept, over it refused, the next still kept",
         0,
         {atLimit, overLimit, file("after.png", image)},
         {"exact.png", "after.png"},
         "Each screenshot must be smaller than 5 MB."},
        {"empty and unreadable files skipped silently", 0, {empty, missing, file("ok.gif", image)}, {"ok.gif"},
         std::nullopt},
        {"a device that never ends is refused after a bounded read", 0, {"/dev/zero"}, {},
         "Each screenshot must be smaller than 5 MB."},
    };
    // The type follows the extension without regard to case, and a name without one counts as PNG.
    // Only names listed here have their type checked; the other rows care about names and order.
    const std::map<std::string, std::string> types = {{"a.JPG", "image/jpeg"}, {"b.GIF", "image/gif"},
                                                      {"c.webp", "image/webp"}, {"d.png", "image/png"},
                                                      {"noextension", "image/png"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto sheet = makeSheet();
        ZembFeedbackSheetState& state = sheet->state();
        // Fills the state directly, past the file chooser and its checks. One byte is enough
        // because only the number of attachments matters here.
        state.update([&](ZembFeedbackSheetState& s) {
            for (int index = 0; index < row.already; ++index)
                s.screenshots.push_back(ZembFeedbackScreenshot::make("old.png", "image/png", {1}));
        });
        choose(*sheet, row.chosen);
        std::vector<std::string> attached;
        // Starts behind the attachments that were there before, which relies on new ones being
        // added at the end. In the row with three, this reads indexes 3 and 4.
        for (std::size_t index = row.already; index < state.screenshots.size(); ++index) {
            attached.push_back(state.screenshots[index].filename);
            if (types.contains(attached.back())) {
                EXPECT_EQ(state.screenshots[index].mimeType, types.at(attached.back()));
            }
        }
        EXPECT_EQ(attached, row.attached);
        // Both sides are optionals, so a row without a banner matches only an unset message.
        EXPECT_EQ(state.errorMessage, row.banner);
    }

    // Cancelling the dialog clears an earlier banner and attaches nothing.
    auto sheet = makeSheet();
    // A new sheet has no banner, so one is set first to make its clearing visible.
    sheet->state().update([](ZembFeedbackSheetState& s) { s.errorMessage = "earlier"; });
    choose(*sheet, std::nullopt);
    EXPECT_FALSE(sheet->state().errorMessage);
    EXPECT_TRUE(sheet->state().screenshots.empty());
}

TEST_F(FeedbackSheet, RemovingATileRemovesExactlyThatAttachment) {
    auto sheet = makeSheet();
    ZembFeedbackSheetState& state = sheet->state();
    const QByteArray image = png(30, 30, Qt::yellow);
    state.update([&](ZembFeedbackSheetState& s) {
        // The first and third attachments share the same bytes, so only their ids tell them apart.
        // The middle one holds three bytes that do not decode as an image.
        s.screenshots = {ZembFeedbackScreenshot::make("a.png", "image/png", {image.begin(), image.end()}),
                         ZembFeedbackScreenshot::make("b.bin", "image/png", {1, 2, 3}),
                         ZembFeedbackScreenshot::make("c.png", "image/png", {image.begin(), image.end()})};
    });
    auto tiles = sheet->findChildren<ZembFeedbackScreenshotTile*>();
    ASSERT_EQ(tiles.size(), 3);
    // Keyed by id, so the test does not depend on the order in which findChildren returns the
    // tiles.
    std::map<std::string, ZembFeedbackScreenshotTile*> byID;
    for (auto* tile : tiles)
        byID[tile->screenshotID()] = tile;
    EXPECT_TRUE(byID[state.screenshots[0].id]->hasThumbnail());
    EXPECT_FALSE(byID[state.screenshots[1].id]->hasThumbnail()) << "bytes that are no image keep a tile without one";
    // Copied before the click, because removing the middle entry shifts the third one from index 2
    // to index 1.
    const std::string first = state.screenshots[0].id, third = state.screenshots[2].id;
    // Taking the middle tile shows a removal by wrong index on either side: both neighbours must
    // remain, in their old order.
    zembTestClick(*byID[state.screenshots[1].id]->removeButton());
    ASSERT_EQ(state.screenshots.size(), 2u);
    EXPECT_EQ(state.screenshots[0].id, first);
    EXPECT_EQ(state.screenshots[1].id, third);
}

TEST_F(FeedbackSheet, SendingShowsTheReceiptAndAnotherNoteKeepsTheSender) {
    // Declared before the sheet and so destroyed after it, which keeps the desk there for as long
    // as the sheet could talk to it.
    ZembTestFeedbackDesk desk;
    auto sheet = makeSheet(ZembLanguage::en, desk.base("ok-json"));
    ZembFeedbackSheetState& state = sheet->state();
    part<QLineEdit>(*sheet, "feedbackEmail").setText("ada@host.example");
    // Edits are written by the user's typing; setText alone is not an edit.
    emit part<QLineEdit>(*sheet, "feedbackEmail").textEdited("ada@host.example");
    // These two fields get only the signal and no text of their own. The state takes the value and
    // the field follows it, which is why "Ada" can be read from the widget at the end.
    emit part<QLineEdit>(*sheet, "feedbackSenderName").textEdited("Ada");
    emit part<QLineEdit>(*sheet, "feedbackSubject").textEdited("Grey flush");
    // A plain text edit has no textEdited signal; setPlainText emits textChanged, and the message
    // does reach the state this way.
    part<QPlainTextEdit>(*sheet, "feedbackMessage").setPlainText("The flush button stays grey.");
    zembTestClick(part<QAbstractButton>(*sheet, "feedbackKind-bug"));
    state.update([](ZembFeedbackSheetState& s) {
        s.screenshots = {ZembFeedbackScreenshot::make("a.png", "image/png", {1}),
                         ZembFeedbackScreenshot::make("b.png", "image/png", {2})};
        s.statusHint = "Screenshot pasted from clipboard.";
    });
    EXPECT_EQ(state.email, "ada@host.example");
    EXPECT_EQ(state.message, "The flush button stays grey.");

    auto& send = part<QAbstractButton>(*sheet, "feedbackSend");
    zembTestClick(send);
    // The answer comes through the event loop, which has not run yet.
    EXPECT_TRUE(state.isSubmitting);
    // The button changes within the click itself, before any answer, so a second click cannot send
    // the note twice.
    EXPECT_FALSE(send.isEnabled());
    EXPECT_EQ(send.text(), "Sending…");
    EXPECT_TRUE(part<QAbstractButton>(*sheet, "feedbackPaste").isEnabled()) << "only sending is blocked";

    // Submitting ends on success and on failure alike, so the wait does not hang on an error. The
    // next check tells the two apart and prints the error message if no receipt came.
    ASSERT_TRUE(waitFor(state, [&] { return !state.isSubmitting; }));
    ASSERT_TRUE(state.receipt) << state.errorMessage.value_or("");
    EXPECT_TRUE(shows(*sheet, "feedbackReceiptCard"));
    EXPECT_FALSE(shows(*sheet, "feedbackComposer"));
    EXPECT_EQ(labelText(*sheet, "feedbackReference"), "Reference: ZB-7Q2K");
    EXPECT_EQ(labelText(*sheet, "feedbackAttachmentCount"), "📷 2");
    EXPECT_EQ(labelText(*sheet, "feedbackReceiptMessage"), "Logged for review.");
    EXPECT_TRUE(shows(*sheet, "feedbackDone"));
    const auto requests = desk.requests();
    // One click must make one request. The desk keeps what it received, so the body can be checked
    // after the answer.
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0]["parts"].is_array());
    // The kind travels as the first part, under the name "type", with its raw value as content.
    // The desk stores the content encoded, and decoded() turns it back into the bytes of "bug".
    EXPECT_EQ(requests[0]["parts"][0]["name"], "type");
    EXPECT_EQ(ZembTestFeedbackDesk::decoded(requests[0]["parts"][0]["data"]), std::vector<std::uint8_t>({'b', 'u', 'g'}));

    zembTestClick(part<QAbstractButton>(*sheet, "feedbackDone"));
    EXPECT_EQ(closes, 1) << "Done hands the close to the host";
    EXPECT_TRUE(state.receipt) << "the sheet never dismisses itself";

    // Starting another note clears what belongs to the old one, namely subject, message and
    // screenshots, and keeps email, name and kind. The status hint is not part of the reset, so
    // the text set before sending is still there.
    zembTestClick(part<QAbstractButton>(*sheet, "feedbackSendAnother"));
    EXPECT_FALSE(state.receipt);
    EXPECT_TRUE(shows(*sheet, "feedbackComposer"));
    EXPECT_EQ(part<QLineEdit>(*sheet, "feedbackEmail").text(), "ada@host.example");
    EXPECT_EQ(part<QLineEdit>(*sheet, "feedbackSenderName").text(), "Ada");
    EXPECT_EQ(state.kind, ZembFeedbackKind::bug);
    EXPECT_TRUE(part<QLineEdit>(*sheet, "feedbackSubject").text().isEmpty());
    EXPECT_TRUE(part<QPlainTextEdit>(*sheet, "feedbackMessage").toPlainText().isEmpty());
    EXPECT_TRUE(state.screenshots.empty());
    EXPECT_EQ(labelText(*sheet, "feedbackHint"), "Screenshot pasted from clipboard.");
}

TEST_F(FeedbackSheet, FailuresShowInTheBannerAsPlainTextAndKeepTheNote) {
    ZembTestFeedbackDesk desk;
    // The sheets below are created in English while the current language is Turkish. The expected
    // banners are Turkish, so these messages follow the current language and not the language
    // given to the sheet.
    ZembLanguage::setCurrent(ZembLanguage::tr);
    struct Row {
        const char* what;
        std::string route;
        std::string email;
        // Compared only as the start of the banner text.
        std::string banner;
    };
    // The first row uses the route that accepts a note, so its banner can only come from the empty
    // address. The last text stops at the opening bracket because the error detail behind it is
    // not fixed here.
    const Row rows[] = {
        {"empty address, told in the interface language", "ok-json", "", "Lütfen geçerli bir e-posta adresi girin."},
        {"markup from the server shown literally", "rejected-markup", "ada@host.example", "<b>Spam</b> filtered"},
        {"no answer", "drop", "ada@host.example", "feedback.zembrakor.example adresine ulaşılamadı ("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto sheet = makeSheet(ZembLanguage::en, desk.base(row.route));
        ZembFeedbackSheetState& state = sheet->state();
        state.update([&](ZembFeedbackSheetState& s) {
            s.email = row.email;
            s.message = "The flush button stays grey.";
        });
        zembTestClick(part<QAbstractButton>(*sheet, "feedbackSend"));
        // Returns at once if the note was turned down during the click, and otherwise waits for
        // the desk, so the same line serves rows with and without a request.
        ASSERT_TRUE(waitFor(state, [&] { return !state.isSubmitting; }));
        EXPECT_FALSE(state.receipt);
        const QLabel& banner = part<QLabel>(*sheet, "feedbackErrorText");
        EXPECT_TRUE(banner.text().startsWith(QString::fromStdString(row.banner))) << banner.text().toStdString();
        // A label left on automatic detection would draw "<b>Spam</b>" as bold. text() returns the
        // source string in both cases, so the format has to be checked as well.
        EXPECT_EQ(banner.textFormat(), Qt::PlainText);
        EXPECT_TRUE(shows(*sheet, "feedbackErrorBanner"));
        // Sending is possible again after a failure, and the fields still hold the note, so the
        // user can correct it and retry.
        EXPECT_TRUE(part<QAbstractButton>(*sheet, "feedbackSend").isEnabled());
        EXPECT_EQ(part<QLineEdit>(*sheet, "feedbackEmail").text(), QString::fromStdString(row.email));
        EXPECT_EQ(part<QPlainTextEdit>(*sheet, "feedbackMessage").toPlainText(), "The flush button stays grey.");
    }
    // The current language is shared by the whole process, so it goes back to English for the
    // tests that run later.
    ZembLanguage::setCurrent(ZembLanguage::en);
}

TEST_F(FeedbackSheet, ReceiptCountAndOpenInBrowserFollowTheNote) {
    auto sheet = makeSheet(ZembLanguage::tr, "https://desk.example");
    ZembFeedbackSheetState& state = sheet->state();
    // Puts a receipt straight into the state, so no request is made. Reference and message contain
    // markup, which the labels must show as typed, and the count is zero.
    state.update([](ZembFeedbackSheetState& s) { s.receipt = ZembFeedbackReceipt{"<i>R-1</i>", 0, "<b>ok</b>"}; });
    EXPECT_FALSE(shows(*sheet, "feedbackAttachmentCount")) << "no camera for no attachments";
    EXPECT_EQ(labelText(*sheet, "feedbackReference"), "Takip Kodu: <i>R-1</i>");
    EXPECT_EQ(part<QLabel>(*sheet, "feedbackReceiptMessage").textFormat(), Qt::PlainText);

    // Without a receipt the sheet shows the composer again. The new kind must then appear in the
    // address that the browser button opens.
    state.update([](ZembFeedbackSheetState& s) {
        s.receipt.reset();
        s.kind = ZembFeedbackKind::newApp;
    });
    std::vector<QUrl> opened;
    // Catches the address instead of starting a browser. The function refers to the local vector,
    // so it has to be taken out again before the test ends.
    ZembFeedbackService::setURLOpener([&](const QUrl& url) { opened.push_back(url); });
    zembTestClick(part<QAbstractButton>(*sheet, "feedbackOpenInBrowser"));
    ZembFeedbackService::setURLOpener({});
    ASSERT_EQ(opened.size(), 1u);
    // The query is cut off so that path and query can be checked apart. The Turkish sheet yields
    // both the "tr" segment and the Turkish page name.
    EXPECT_EQ(opened[0].toString(QUrl::RemoveQuery), "https://desk.example/tr/geri-bildirim");
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("type"), "new_app");
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("version"), "2.1.0");
}

}  // namespace ZembFeedbackSheetTests

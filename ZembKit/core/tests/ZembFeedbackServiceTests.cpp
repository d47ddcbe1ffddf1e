/*
 * Exercises the feedback upload from its pure helpers up to real requests against a local test
 * desk. The first tests feed tables to the functions that pick the address, build the web form
 * link, name the app and system, and lay out the multipart body. The later ones start from
 * validNote, change a few fields, send the note with submitAndWait or submit, and compare both the
 * result and the requests the desk recorded. The desk's route, placed in the base address, chooses
 * the reply. Environment variables, stored defaults and the current language are shared by the
 * whole process, so a test that sets one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/tests/support/ZembTestCertificateAuthority.hpp"
#include "ZembKit/core/tests/support/ZembTestFeedbackDesk.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembFeedbackServiceTests {

// Readable failures.
void PrintTo(const ZembFeedbackReceipt& receipt, std::ostream* out) {
    *out << "receipt{" << receipt.referenceCode << ", " << receipt.attachmentsCount << ", " << receipt.message << "}";
}
void PrintTo(const ZembFeedbackError& error, std::ostream* out) {
    *out << "error{" << error.what() << "}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace Feedback = ZembFeedbackService;

// The pointer exists just so that the registration runs during static initialization, before the
// tests start. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const auto* const feedbackHome = ::testing::AddGlobalTestEnvironment(new ZembTestFeedbackHome);

// Sets or clears the environment variable and the stored address for one scope.
class AddressSources {
public:
    // An empty optional leaves its source as it is and clears nothing, so a row relies on the
    // destructor of the row before it. An empty string is different: it is really set, as a blank
    // candidate.
    AddressSources(std::optional<std::string> environment, std::optional<std::string> stored) {
        if (environment)
            setenv(std::string(Feedback::baseURLEnvironmentVariable).c_str(), environment->c_str(), 1);
        if (stored)
            ZembUserDefaults::standard().set(Feedback::baseURLDefaultsKey, *stored);
    }
    // Removes both sources whether or not this object set them. Values from before the scope are
    // not restored.
    ~AddressSources() {
        unsetenv(std::string(Feedback::baseURLEnvironmentVariable).c_str());
        ZembUserDefaults::standard().remove(Feedback::baseURLDefaultsKey);
    }
};

// Copies by length, so a NUL inside the text is kept if the view was made with an explicit size; a
// view made from a plain literal ends at the first NUL.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

using FeedbackDesk = ZembTestFeedbackDesk;

std::string header(const nlohmann::json& request, const std::string& name) {
    return ZembTestFeedbackDesk::header(request, name);
}

Bytes decoded(const nlohmann::json& text) {
    return ZembTestFeedbackDesk::decoded(text);
}

// Gives a note that passes validation as it stands: the address has an @ and a dot, the message is
// 34 characters long and there are no screenshots. Tests change just the fields they are about, so
// a new validation rule has to be met here too, or unrelated tests fail.
ZembFeedbackSubmission validNote(const std::string& base) {
    ZembFeedbackSubmission note;
    note.appName = "ZembDNS";
    note.version = {"2.1.0", "45"};
    note.kind = ZembFeedbackKind::bug;
    note.email = "ada@host.example";
    note.message = "The cache flush button stays grey.";
    note.subject = "Flush stays grey";
    note.language = ZembLanguage::en;
    note.baseURL = base;
    return note;
}

// The pointer points into the result passed in and is null if that holds an error. Keep the result
// alive while using it; on a temporary it is good for a null check within the same expression.
const ZembFeedbackReceipt* receiptOf(const ZembFeedbackResult& result) {
    return std::get_if<ZembFeedbackReceipt>(&result);
}
// The counterpart of receiptOf. The tests stream errorOf(result)->what() behind an assertion that
// a receipt exists; the macro evaluates that text on failure alone, when the result does hold an
// error.
const ZembFeedbackError* errorOf(const ZembFeedbackResult& result) {
    return std::get_if<ZembFeedbackError>(&result);
}

// The process's peak resident size in bytes since the last reset (VmHWM); nothing where
// the kernel offers no reset of it.
std::optional<long long> peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel writes the line as a label, blanks, a number and kB. Skipping the 6
        // characters of the label lets stoll pass over the blanks and stop at the unit, so 2048 kB
        // becomes 2097152 bytes.
        if (line.starts_with("VmHWM:"))
            return std::stoll(line.substr(6)) * 1024;
    }
    return std::nullopt;
}
// Writing 5 to clear_refs makes the kernel lower the peak to the present resident size, so a later
// reading covers just what happened since.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the write, so a refusal by the kernel shows up at the flush. Without it
    // the state returned below could still look good. A file that could not be opened also ends as
    // false.
    clear.flush();
    return static_cast<bool>(clear);
}

// What a 512 MiB reply may cost beyond a normal upload. A sanitizer's allocator keeps
// freed blocks in quarantine and grows the peak by itself; it still shows a reply read
// whole (over 500 MB).
#if defined(ZEMB_ADDRESS_SANITIZER)
constexpr long long peakAllowance = 64LL * 1000 * 1000;
#else
// 8,000,000 bytes is about 1.5 % of the 536,870,912 bytes in the reply, so the limit leaves room
// for noise but not for a buffered reply.
constexpr long long peakAllowance = 8LL * 1000 * 1000;
#endif

// Compares the start of the English text alone, because the reason in the brackets comes from the
// transport and varies. The host named is the built-in one, although the tests talk to a local
// desk.
bool isNetworkFailure(const ZembFeedbackResult& result) {
    const ZembFeedbackError* error = errorOf(result);
    return error && error->errorCase() == ZembFeedbackError::Case::networkFailure &&
           error->description(ZembLanguage::en).starts_with("Could not reach feedback.zembrakor.example (");
}

}  // namespace

TEST(ZembFeedbackKind, RawValuesSymbolsAndTitlesInCaseOrder) {
    struct Row {
        ZembFeedbackKind kind;
        const char* raw;
        const char* symbol;
        const char* english;
        const char* turkish;
    };
    // The row order is part of the check, since each row is compared with the entry of allCases at
    // the same index.
    const Row rows[] = {
        {ZembFeedbackKind::bug, "bug", "ladybug.fill", "Bug Report", "Hata Bildirimi"},
        {ZembFeedbackKind::feature, "feature", "sparkles", "Feature & Improvement", "Özellik & İyileştirme"},
        {ZembFeedbackKind::newApp, "new_app", "lightbulb.fill", "New App Idea", "Yeni Program Fikri"},
        {ZembFeedbackKind::general, "general", "bubble.left.and.bubble.right.fill", "General Feedback", "Genel Görüş"},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const Row& row = rows[index];
        EXPECT_EQ(ZembFeedbackKinds::allCases[index], row.kind);
        EXPECT_EQ(ZembFeedbackKinds::rawValue(row.kind), row.raw);
        // fromRaw has to undo rawValue for each row, so a raw string changed on one side alone
        // fails here.
        EXPECT_EQ(ZembFeedbackKinds::fromRaw(row.raw), row.kind);
        EXPECT_EQ(ZembFeedbackKinds::symbolName(row.kind), row.symbol);
        EXPECT_EQ(ZembFeedbackKinds::title(row.kind, ZembLanguage::en), row.english);
        EXPECT_EQ(ZembFeedbackKinds::title(row.kind, ZembLanguage::tr), row.turkish);
    }
    // The raw value of newApp is new_app, so the case name itself is refused, like other
    // spellings, a leading blank and the empty string.
    for (const char* unknown : {"Bug", "newApp", "new-app", "", " bug"})
        EXPECT_EQ(ZembFeedbackKinds::fromRaw(unknown), std::nullopt) << unknown;
}

TEST(ZembFeedbackError, DescriptionsInBothLanguagesNameTheBuiltInHost) {
    struct Row {
        ZembFeedbackError error;
        const char* english;
        const char* turkish;
    };
    // The limits are passed in as arguments and show up in the text, here as 5 screenshots and 5
    // MB. A server's own message passes through unchanged in both languages, markup included, so
    // whoever displays it has to treat it as plain text.
    const Row rows[] = {
        {ZembFeedbackError::tooManyScreenshots(5), "You can attach up to 5 screenshots.",
         "En fazla 5 ekran görüntüsü ekleyebilirsiniz."},
        {ZembFeedbackError::screenshotTooLarge(5), "Each screenshot must be smaller than 5 MB.",
         "Her ekran görüntüsü en fazla 5 MB olabilir."},
        {ZembFeedbackError::serverRejected("<b>no</b>"), "<b>no</b>", "<b>no</b>"},
        {ZembFeedbackError::networkFailure("Connection refused"),
         "Could not reach feedback.zembrakor.example (Connection refused). You can open the feedback page in your "
         "browser instead.",
         "feedback.zembrakor.example adresine ulaşılamadı (Connection refused). Dilerseniz tarayıcıdan göndermeyi "
         "deneyebilirsiniz."},
        {ZembFeedbackError::invalidEndpoint(), "Feedback server address could not be resolved.",
         "Geri bildirim sunucu adresi çözümlenemedi."},
        {ZembFeedbackError::invalidEmail(), "Please enter a valid email address.",
         "Lütfen geçerli bir e-posta adresi girin."},
        {ZembFeedbackError::messageTooShort(), "Please write a bit more detail (at least 10 characters).",
         "Lütfen en az 10 karakterlik kısa bir açıklama yazın."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.description(ZembLanguage::en), row.english);
        EXPECT_EQ(row.error.description(ZembLanguage::tr), row.turkish);
        // what() stays English whatever language is asked for elsewhere.
        EXPECT_STREQ(row.error.what(), row.english);
    }
    // Other languages come from the shipped catalogs; the plain description follows the
    // interface language of the moment.
    EXPECT_EQ(ZembFeedbackError::invalidEmail().description(ZembLanguage::de),
              "Bitte geben Sie eine gültige E-Mail-Adresse ein.");
    // The current language is shared by the process, so it is switched back to English below;
    // later tests would otherwise run with Turkish as the interface language.
    ZembLanguage::setCurrent(ZembLanguage::tr);
    EXPECT_EQ(ZembFeedbackError::invalidEmail().description(), "Lütfen geçerli bir e-posta adresi girin.");
    ZembLanguage::setCurrent(ZembLanguage::en);
    EXPECT_EQ(ZembFeedbackError::invalidEmail().description(), "Please enter a valid email address.");
}

TEST(ZembFeedbackService, BaseAddressTakesTheFirstUsableCandidate) {
    struct Row {
        const char* what;
        std::optional<std::string> override, environment, stored;
        std::string expected;
    };
    const std::string builtIn(Feedback::defaultBaseURL);
    // Candidates are tried in the order override, environment, stored value, built-in address. A
    // blank one is skipped, and so is one with no scheme, a foreign scheme or plain http to
    // another machine. A candidate of slashes alone is not blank: it wins, is trimmed to nothing
    // and yields the empty string, which later stops an upload as an invalid endpoint. The
    // loopback exception needs the whole host to match, not a prefix of it.
    const Row rows[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, builtIn},
        {"override trimmed of blanks and slashes", "  https://desk.example/v2//\n", std::nullopt, std::nullopt,
         "https://desk.example/v2"},
        {"leading slashes go too", "//https://desk.example", std::nullopt, std::nullopt, "https://desk.example"},
        {"blank override skipped for the environment", " \t\n", "https://env.example", std::nullopt,
         "https://env.example"},
        {"environment before the stored value", std::nullopt, "https://env.example/", "https://stored.example",
         "https://env.example"},
        {"stored value last", "", "  ", "https://stored.example", "https://stored.example"},
        {"slashes only win as nothing", "///", "https://env.example", std::nullopt, ""},
        {"plain http elsewhere skipped", "http://evil.example", std::nullopt, std::nullopt, builtIn},
        {"other schemes skipped", "file:///etc/passwd", "ftp://env.example", "javascript:alert(1)", builtIn},
        {"no scheme skipped", "desk.example", std::nullopt, "https://stored.example", "https://stored.example"},
        {"plain http to this machine allowed", "http://127.0.0.1:8080/", std::nullopt, std::nullopt,
         "http://127.0.0.1:8080"},
        {"plain http to localhost and ::1 allowed", std::nullopt, "http://[::1]:81", std::nullopt, "http://[::1]:81"},
        {"a look-alike of a loopback name is not one", "http://127.0.0.1.evil.example", std::nullopt, std::nullopt,
         builtIn},
    };
    for (const Row& row : rows) {
        // Lives for one pass of the loop, so the variable and the stored value are gone again
        // before the next row sets its own.
        AddressSources sources(row.environment, row.stored);
        EXPECT_EQ(Feedback::resolvedBaseURL(row.override), row.expected) << row.what;
    }
}

TEST(ZembFeedbackService, WebFormAddressCarriesTheQueryInOrder) {
    const std::string os = Feedback::currentOSDescription();
    std::string encodedOS;
    // Escapes blanks and nothing else, so the test also expects the brackets around the machine
    // name to stand unescaped in the link.
    for (char c : os)
        encodedOS += c == ' ' ? std::string("%20") : std::string(1, c);
    struct Row {
        ZembLanguage language;
        std::string appName;
        std::string version;
        std::optional<std::string> base;
        std::optional<std::string> expected;
    };
    const std::string query = "?type=new_app&source=desktop_app&os=" + encodedOS;
    // A parameter with nothing to say is left out: a name of punctuation alone gives an empty slug
    // and so no app, and an empty version gives no version. The version 1.0 beta&x=1 must arrive
    // as one value, with its blank, & and = escaped, or it would add a parameter of its own. The
    // path follows the language, geri-bildirim for Turkish, and a base that trims to nothing gives
    // no link at all.
    const Row rows[] = {
        {ZembLanguage::en, "Zemb DNS", "2.1.0", std::nullopt,
         "https://feedback.zembrakor.example/en/feedback" + query + "&app=zembdns&version=2.1.0"},
        {ZembLanguage::ptBR, "ZembDNS", "2.1.0", "https://desk.example/",
         "https://desk.example/pt-BR/feedback" + query + "&app=zembdns&version=2.1.0"},
        {ZembLanguage::tr, "ZembDNS", "", "https://desk.example",
         "https://desk.example/tr/geri-bildirim" + query + "&app=zembdns"},
        {ZembLanguage::en, "— !!", "1.0 beta&x=1", "https://desk.example",
         "https://desk.example/en/feedback" + query + "&version=1.0%20beta%26x%3D1"},
        {ZembLanguage::en, "ZembDNS", "2.1.0", "///", std::nullopt},
    };
    for (const Row& row : rows) {
        // The second part of the version, 99, is in none of the expected links; just the first
        // part is sent.
        const auto url = Feedback::webFeedbackURL(row.appName, {row.version, "99"}, ZembFeedbackKind::newApp,
                                                  row.language, row.base);
        EXPECT_EQ(url, row.expected) << row.language.rawValue();
    }
}

TEST(ZembFeedbackService, SlugKeepsLowerCaseLettersMarksAndDigits) {
    // Letters are not limited to ASCII: ç, ş and the dotless ı survive, and the combining mark
    // U+0301 stays behind its letter. Blanks, dashes, other punctuation and the emoji are dropped,
    // so a name without a letter or digit gives the empty slug.
    const std::pair<const char*, const char*> rows[] = {
        {"ZembDNS", "zembdns"},      {"Zemb DNS Pro 2", "zembdnspro2"}, {"Çalışkan-Arı", "çalışkanarı"},
        {"Café\u0301 ☕", "café\u0301"}, {"— !! ☕", ""},                  {"", ""},
    };
    for (const auto& [name, slug] : rows)
        EXPECT_EQ(Feedback::normalizedAppSlug(name), slug) << name;
}

TEST(ZembFeedbackService, SystemIsDescribedFromOsReleaseAndTheMachine) {
    struct Row {
        std::optional<std::string> osRelease;
        const char* machine;
        const char* expected;
    };
    // The text is NAME, then VERSION_ID, then the machine in brackets; PRETTY_NAME is not used,
    // which is why bookworm is missing from the first result. Values may be bare, in single quotes
    // or in double quotes with backslash escapes. An empty version or machine leaves no stray
    // blank or empty brackets, and without the file the name is Linux.
    const Row rows[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "x86_64",
         "Debian GNU/Linux 12 (x86_64)"},
        {"NAME=Fedora\nVERSION_ID=40\n", "aarch64", "Fedora 40 (aarch64)"},
        {"NAME='Arch Linux'\n", "x86_64", "Arch Linux (x86_64)"},
        {"NAME=\"Say \\\"hi\\\"\"\nVERSION_ID=\n", "", "Say \"hi\""},
        {std::nullopt, "riscv64", "Linux (riscv64)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Feedback::osDescription(row.osRelease, row.machine), row.expected);
    // Runs against the real machine, so it can't expect an exact text.
    EXPECT_EQ(Feedback::currentOSDescription().find("macOS"), std::string::npos);
}

TEST(ZembFeedbackService, ApplicationNameFallsBackFromBundleToProcessName) {
    // The bundle's name is trimmed before use. If nothing is left, the process name comes next,
    // ahead of the last argument, so Fallback appears in neither result.
    EXPECT_EQ(Feedback::resolvedCurrentAppName({"ruv.idazezodu.zembdns", "  ZembDNS \n"}, "Fallback"), "ZembDNS");
    EXPECT_EQ(Feedback::resolvedCurrentAppName({"ruv.idazezodu.zembdns", " "}, "Fallback"),
              std::string(program_invocation_short_name));
}

TEST(ZembFeedbackService, MultipartBodyMatchesTheGoldenBytes) {
    // The file name carries a quote and a line break, which would end the quoted value or the
    // header line if written as they are; they are removed, giving shot1.png. The data holds a NUL
    // and a CR LF, which must pass through untouched.
    ZembFeedbackScreenshot shot{"ID", "sh\"ot\r\n1.png", "image/png", {0x89, 'P', 0x00, '\r', '\n', 0xFF}};
    const Bytes body = Feedback::buildMultipartBody(
        "ZembFeedback-FIXED", {{"type", "bug"}, {"sender_name", ""}, {"message", "Line one\nline two"}}, {shot});
    // The empty sender_name produces no part at all. The bare line feed inside the message is kept
    // and not turned into CR LF, while the lines of the framing all end in CR LF.
    std::string golden =
        "--ZembFeedback-FIXED\r\n"
        "Content-Disposition: form-data; name=\"type\"\r\n\r\n"
        "bug\r\n"
        "--ZembFeedback-FIXED\r\n"
        "Content-Disposition: form-data; name=\"message\"\r\n\r\n"
        "Line one\nline two\r\n"
        "--ZembFeedback-FIXED\r\n"
        "Content-Disposition: form-data; name=\"screenshots[]\"; filename=\"shot1.png\"\r\n"
        "Content-Type: image/png\r\n\r\n";
    // The length is given because the bytes include a NUL; without it the string would end after
    // the first two.
    golden += std::string("\x89P\0\r\n\xFF", 6);
    // The last delimiter closes with two more dashes, which tells the reader that no part follows.
    golden += "\r\n--ZembFeedback-FIXED--\r\n";
    EXPECT_EQ(std::string(body.begin(), body.end()), golden);
}

TEST(ZembFeedbackService, ValidationFailsInOrderAndSendsNothing) {
    FeedbackDesk desk;
    // The limit itself is still allowed. This one has exactly that many bytes and the next has one
    // more, so the pair fixes the comparison on both sides.
    const ZembFeedbackScreenshot atLimit{"A", "a.png", "image/png", Bytes(Feedback::maxScreenshotBytes, 0x42)};
    const ZembFeedbackScreenshot overLimit{"B", "b.png", "image/png", Bytes(Feedback::maxScreenshotBytes + 1, 0x42)};
    const ZembFeedbackScreenshot small{"C", "c.png", "image/png", bytes("png")};
    struct Row {
        const char* what;
        std::string email;
        std::string message;
        std::vector<ZembFeedbackScreenshot> screenshots;
        std::string route;
        std::optional<ZembFeedbackError> error;  // nothing: it is sent
    };
    // The address is judged before the message, and the number of screenshots before their sizes:
    // six oversized ones report the count. The address is trimmed and then needs 5 characters, an
    // @ and a dot. Message length counts what a reader sees as characters: two accented letters, a
    // thumb with a skin tone and a joined family make 4, so abcde brings the total to 9 and abcdef
    // to 10. The blanks around the message don't count.
    const Row rows[] = {
        {"5-character address with @ and .", " a@b.c\n", "0123456789", {}, "ok-empty", std::nullopt},
        {"4-character address", "a@.c", "0123456789", {}, "ok-empty", ZembFeedbackError::invalidEmail()},
        {"no dot", "ada@host", "0123456789", {}, "ok-empty", ZembFeedbackError::invalidEmail()},
        {"empty address before a short message", "", "short", {}, "ok-empty", ZembFeedbackError::invalidEmail()},
        {"9 characters with combining marks and emoji", "a@b.c", "  e\u0301e\u0301👍🏽👨‍👩‍👧abcde  ", {}, "ok-empty",
         ZembFeedbackError::messageTooShort()},
        {"10 characters with combining marks and emoji", "a@b.c", "e\u0301e\u0301👍🏽👨‍👩‍👧abcdef", {}, "ok-empty",
         std::nullopt},
        {"six screenshots fail on the count before any size",
         "a@b.c",
         "0123456789",
         std::vector<ZembFeedbackScreenshot>(6, overLimit),
         "ok-empty",
         ZembFeedbackError::tooManyScreenshots(5)},
        {"one at the limit passes", "a@b.c", "0123456789", {small, atLimit}, "ok-empty", std::nullopt},
        {"one over the limit fails", "a@b.c", "0123456789", {small, overLimit}, "ok-empty",
         ZembFeedbackError::screenshotTooLarge(5)},
    };
    for (const Row& row : rows) {
        // One desk serves all rows and keeps its requests, so each row compares with the number
        // before its own upload.
        const std::size_t before = desk.requests().size();
        ZembFeedbackSubmission note = validNote(desk.base(row.route));
        note.email = row.email;
        note.message = row.message;
        note.screenshots = row.screenshots;
        const ZembFeedbackResult result = Feedback::submitAndWait(note);
        if (row.error) {
            // Fatal, because the next line dereferences the pointer.
            ASSERT_NE(errorOf(result), nullptr) << row.what;
            EXPECT_EQ(*errorOf(result), *row.error) << row.what;
            // Validation has to end the call before the upload starts; an error that arrived after
            // a request would still fail here.
            EXPECT_EQ(desk.requests().size(), before) << row.what << ": nothing may be sent";
        } else {
            ASSERT_NE(receiptOf(result), nullptr) << row.what << ": " << errorOf(result)->what();
            EXPECT_EQ(desk.requests().size(), before + 1) << row.what;
        }
    }
}

TEST(ZembFeedbackService, UploadCarriesTheFieldsHeadersAndScreenshots) {
    FeedbackDesk desk;
    const Bytes image = bytes(std::string("\x89PNG\r\n\x1a\n--ZembFeedback-\r\n\0\xFF", 22));
    struct Row {
        const char* what;
        ZembFeedbackSubmission note;
        std::vector<std::pair<std::string, std::string>> fields;  // what the desk reads back, in order
    };
    const std::string os = Feedback::currentOSDescription();
    ZembFeedbackSubmission full = validNote(desk.base("ok-json"));
    // The line break tries to start a header of its own. In the body the name is kept as it is, in
    // the slug the break and the punctuation vanish, and in User-Agent the break is removed so
    // that the rest stays on the same line.
    full.appName = "Zemb DNS\r\nX-Injected: 1";
    full.email = "  ada@host.example ";
    full.senderName = " Ada ";
    full.subject = " Hi! ";
    full.message = "\nThe cache flush button stays grey.\n";
    full.language = ZembLanguage::tr;
    full.screenshots = {{"1", "shot \"one\"\r\n.png", "image/png", image}, {"2", "two.webp", "image/webp", bytes("W")}};
    ZembFeedbackSubmission sparse = validNote(desk.base("ok-json"));
    // With no name and no version, the fields program_slug, program_name and app_version are
    // expected to be absent, not sent empty.
    sparse.appName = "";
    sparse.version = {"", "7"};
    // Two characters are too few for a subject, so it is replaced by the app name, a dash and the
    // title of the kind. The name is empty here, hence the leading blank in the expected text. Hi!
    // in the full note has three characters after trimming and is kept.
    sparse.subject = "ok";
    sparse.kind = ZembFeedbackKind::feature;
    ZembFeedbackSubmission idea = validNote(desk.base("ok-json"));
    // For a new app idea the slug is the fixed new_app, while program_name still carries the
    // sending app.
    idea.kind = ZembFeedbackKind::newApp;
    idea.subject = "  ";
    // The fields are listed in the order they must be sent. The second part of the version, 45 or
    // 7, appears in none of them.
    const Row rows[] = {
        {"every field, Turkish",
         full,
         {{"type", "bug"},
          {"program_slug", "zembdnsxinjected1"},
          {"program_name", "Zemb DNS\r\nX-Injected: 1"},
          {"email", "ada@host.example"},
          {"sender_name", "Ada"},
          {"subject", "Hi!"},
          {"message", "The cache flush button stays grey."},
          {"app_version", "2.1.0"},
          {"os_info", os},
          {"locale", "tr"},
          {"source", "desktop_app"}}},
        {"empty ones left out; short subject replaced",
         sparse,
         {{"type", "feature"},
          {"email", "ada@host.example"},
          {"subject", " — Feature & Improvement"},
          {"message", "The cache flush button stays grey."},
          {"os_info", os},
          {"locale", "en"},
          {"source", "desktop_app"}}},
        {"a new app idea",
         idea,
         {{"type", "new_app"},
          {"program_slug", "new_app"},
          {"program_name", "ZembDNS"},
          {"email", "ada@host.example"},
          {"subject", "ZembDNS — New App Idea"},
          {"message", "The cache flush button stays grey."},
          {"app_version", "2.1.0"},
          {"os_info", os},
          {"locale", "en"},
          {"source", "desktop_app"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t before = desk.requests().size();
        const ZembFeedbackResult result = Feedback::submitAndWait(row.note);
        ASSERT_NE(receiptOf(result), nullptr) << errorOf(result)->what();
        const auto requests = desk.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const nlohmann::json& request = requests.back();
        EXPECT_EQ(request["method"], "POST");
        // The base address keeps its path, here the route, and the service appends its own path
        // behind it.
        EXPECT_EQ(request["path"], "/ok-json/api/v1/feedback");
        const std::string contentType = header(request, "Content-Type");
        ASSERT_TRUE(contentType.starts_with("multipart/form-data; boundary=ZembFeedback-")) << contentType;
        const std::string boundary = contentType.substr(contentType.find('=') + 1);
        // The prefix ZembFeedback- has 13 characters and the text form of a UUID has 36.
        EXPECT_EQ(boundary.size(), 13u + 36u);
        // The search starts behind the prefix, which holds lower-case letters of its own.
        EXPECT_EQ(boundary.substr(13).find_first_of("abcdef"), std::string::npos) << "upper-case UUID";
        EXPECT_EQ(header(request, "Accept"), "application/json");
        EXPECT_EQ(header(request, "User-Agent"), "Zembrakor/" +
                                                      (row.note.appName == full.appName ? std::string("Zemb DNSX-Injected: 1")
                                                                                        : row.note.appName) +
                                                      " ZembKit");
        // The app name of the first row would have created this header if its line break had been
        // passed on.
        EXPECT_EQ(header(request, "X-Injected"), "<missing>");

        const nlohmann::json& parts = request["parts"];
        ASSERT_TRUE(parts.is_array());
        // Fatal, so that the index loops below stay within the parts. It also catches a field that
        // should have been left out or was sent twice.
        ASSERT_EQ(parts.size(), row.fields.size() + row.note.screenshots.size());
        // Fields come first and in a fixed order, so parts are compared by position and not looked
        // up by name.
        for (std::size_t index = 0; index < row.fields.size(); ++index) {
            EXPECT_EQ(parts[index]["name"], row.fields[index].first);
            // The desk hands part contents over in encoded form, so they are decoded and compared
            // as bytes; the line break in program_name is thereby checked exactly.
            EXPECT_EQ(decoded(parts[index]["data"]), bytes(row.fields[index].second)) << row.fields[index].first;
        }
        for (std::size_t index = 0; index < row.note.screenshots.size(); ++index) {
            const nlohmann::json& part = parts[row.fields.size() + index];
            const ZembFeedbackScreenshot& shot = row.note.screenshots[index];
            EXPECT_EQ(part["name"], "screenshots[]");
            EXPECT_EQ(part["content_type"], shot.mimeType);
            EXPECT_EQ(decoded(part["data"]), shot.data);
        }
        // Just the full note has two screenshots. The quotes and the line break disappear from the
        // first file name, and the blank stays.
        if (row.note.screenshots.size() == 2) {
            EXPECT_EQ(parts[row.fields.size()]["filename"], "shot one.png");
            EXPECT_EQ(parts[row.fields.size() + 1]["filename"], "two.webp");
        }
        // The bytes on the wire are exactly the body the service builds.
        EXPECT_EQ(decoded(request["body"]), Feedback::buildMultipartBody(boundary, row.fields, row.note.screenshots));
    }
}

TEST(ZembFeedbackService, RepliesBecomeReceiptsOrErrors) {
    FeedbackDesk desk;
    const ZembFeedbackScreenshot shot{"1", "a.png", "image/png", bytes("x")};
    struct Row {
        std::string route;
        ZembLanguage language;
        ZembFeedbackResult expected;
    };
    const std::string thanks = "Thank you! Your feedback has been received.";
    // Each note is sent with one screenshot, so a count of 1 is the fallback to what was sent,
    // while 2 and 3 come from the reply. Missing parts of a receipt are filled one by one: the
    // code becomes ZEMB-FB-OK, and the thanks follow the note's language. A refusal shows the
    // server's message, or the status as in HTTP 503 when there is no message to show.
    const Row rows[] = {
        {"ok-json", ZembLanguage::en, ZembFeedbackReceipt{"ZB-7Q2K", 2, "Logged for review."}},
        {"ok-empty", ZembLanguage::en, ZembFeedbackReceipt{"ZEMB-FB-OK", 1, thanks}},
        {"ok-empty", ZembLanguage::tr, ZembFeedbackReceipt{"ZEMB-FB-OK", 1, "Teşekkürler! Geri bildiriminiz bize ulaştı."}},
        {"ok-text", ZembLanguage::en, ZembFeedbackReceipt{"ZEMB-FB-OK", 1, thanks}},
        {"ok-array", ZembLanguage::en, ZembFeedbackReceipt{"ZEMB-FB-OK", 1, thanks}},
        {"ok-odd-types", ZembLanguage::en, ZembFeedbackReceipt{"ZEMB-FB-OK", 1, ""}},
        {"ok-whole-float", ZembLanguage::en, ZembFeedbackReceipt{"ZEMB-FB-OK", 3, thanks}},
        {"rejected-empty-message", ZembLanguage::en, ZembFeedbackError::serverRejected("HTTP 422")},
        {"rejected-markup", ZembLanguage::en, ZembFeedbackError::serverRejected("<b>Spam</b> filtered")},
        {"server-error", ZembLanguage::en, ZembFeedbackError::serverRejected("HTTP 503")},
        {"no-such-route", ZembLanguage::en, ZembFeedbackError::serverRejected("no such route")},
    };
    for (const Row& row : rows) {
        ZembFeedbackSubmission note = validNote(desk.base(row.route));
        note.language = row.language;
        note.screenshots = {shot};
        // Compares the whole variant, so an error where a receipt is expected fails as well as a
        // receipt with one wrong member.
        EXPECT_EQ(Feedback::submitAndWait(note), row.expected) << row.route;
    }

    // A dropped connection is a transport failure, told with the built-in host.
    const ZembFeedbackResult dropped = Feedback::submitAndWait(validNote(desk.base("drop")));
    // Fatal, since the lines below dereference the pointer.
    ASSERT_NE(errorOf(dropped), nullptr);
    EXPECT_EQ(errorOf(dropped)->errorCase(), ZembFeedbackError::Case::networkFailure);
    EXPECT_TRUE(errorOf(dropped)->description(ZembLanguage::en).starts_with("Could not reach feedback.zembrakor.example ("))
        << errorOf(dropped)->description(ZembLanguage::en);

    // An address that forms no URL is refused before anything is sent.
    EXPECT_EQ(Feedback::submitAndWait(validNote("///")), ZembFeedbackResult(ZembFeedbackError::invalidEndpoint()));
}

TEST(ZembFeedbackService, SubmitDeliversTheResultOnTheMainThread) {
    FeedbackDesk desk;
    std::optional<ZembFeedbackResult> delivered;
    bool onMainThread = false;
    // The callback writes to locals of this test by reference, so the test has to stay in scope
    // until it has run.
    Feedback::submit(validNote(desk.base("ok-json")), [&](ZembFeedbackResult result) {
        onMainThread = ZembMainThread::isMainThread();
        delivered = std::move(result);
    });
    // Runs the main loop instead of just waiting: the result is delivered on this very thread, and
    // a blocked thread could not receive it. The wait ends as soon as the result is there, or
    // fails after 60 seconds.
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return delivered.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(*delivered, ZembFeedbackResult(ZembFeedbackReceipt{"ZB-7Q2K", 2, "Logged for review."}));
}

// Uploads the same note twice to one TLS desk, first with its authority unknown and then with it
// named in SSL_CERT_FILE, so the authority is the one thing that differs.
TEST(ZembFeedbackService, HttpsTrustsTheSystemAndTheExtraAuthoritiesOnly) {
    ZembTestCertificateAuthority authority("127.0.0.1");
    FeedbackDesk desk(&authority);
    // Built by hand because the address must use https and the very host name that was given to
    // the authority.
    const std::string base = "https://127.0.0.1:" + std::to_string(desk.port()) + "/ok-json";

    // A value inherited from the shell could change which authorities count as known, so the first
    // upload starts without one.
    unsetenv("SSL_CERT_FILE");
    const ZembFeedbackResult untrusted = Feedback::submitAndWait(validNote(base));
    ASSERT_NE(errorOf(untrusted), nullptr) << "a certificate from an unknown authority must be refused";
    EXPECT_EQ(errorOf(untrusted)->errorCase(), ZembFeedbackError::Case::networkFailure);
    // The refusal comes during the handshake, so no part of the note may have reached the desk.
    EXPECT_TRUE(desk.requests().empty());

    // Set between two uploads of the same process, so the service has to take the new value into
    // account for the second one and can't keep what it loaded for the first.
    setenv("SSL_CERT_FILE", authority.caCertificate().c_str(), 1);
    const ZembFeedbackResult trusted = Feedback::submitAndWait(validNote(base));
    // Cleared before the assertion, which leaves the test on failure and would otherwise pass the
    // variable on to later tests.
    unsetenv("SSL_CERT_FILE");
    ASSERT_NE(receiptOf(trusted), nullptr) << errorOf(trusted)->what();
    EXPECT_EQ(desk.requests().size(), 1u);
}

TEST(ZembFeedbackService, RepliesAreReadUpToTheirBoundOnly) {
    FeedbackDesk desk;
    // The bound is inclusive: a reply of exactly maxReplyBytes is accepted and one more byte is
    // refused, whether the length is announced or not.
    const std::string bound = std::to_string(Feedback::maxReplyBytes);
    const std::string over = std::to_string(Feedback::maxReplyBytes + 1);
    struct Row {
        std::string route;
        bool accepted;
    };
    const Row rows[] = {
        {"sized-" + bound, true},
        {"sized-" + over, false},        // announced too long
        {"stream-" + bound, true},       // no length announced: counted while read
        {"stream-" + over, false},
        {"stream-536870912", false},     // 512 MiB
    };
    for (const Row& row : rows) {
        const ZembFeedbackResult result = Feedback::submitAndWait(validNote(desk.base(row.route)));
        if (row.accepted) {
            EXPECT_NE(receiptOf(result), nullptr) << row.route << ": " << errorOf(result)->what();
        } else {
            // An oversized reply counts as a failed transfer, not as a receipt or a refusal by the
            // server.
            EXPECT_TRUE(isNetworkFailure(result)) << row.route;
        }
    }
}

// Compares the peak memory of two uploads in one process, a normal one and one whose reply is 512
// MiB long. The order matters: warm up, reset, measure, reset again, measure.
TEST(ZembFeedbackService, AHugeHttpsReplyCostsNoMoreMemoryThanANormalUpload) {
    ZembTestCertificateAuthority authority("127.0.0.1");
    FeedbackDesk desk(&authority);
    const std::string base = "https://127.0.0.1:" + std::to_string(desk.port()) + "/";
    setenv("SSL_CERT_FILE", authority.caCertificate().c_str(), 1);
    // The first upload loads what every later one shares (TLS, the trust store).
    ASSERT_NE(receiptOf(Feedback::submitAndWait(validNote(base + "ok-json"))), nullptr);
    if (!resetPeakResident() || !peakResidentBytes()) {
        // GTEST_SKIP leaves the test at once, so the variable has to be cleared first.
        unsetenv("SSL_CERT_FILE");
        GTEST_SKIP() << "this kernel cannot reset the peak resident size";
    }

    const ZembFeedbackResult normal = Feedback::submitAndWait(validNote(base + "ok-json"));
    // Read right after the upload, so that later work doesn't add to the peak. The dereference
    // relies on the check above, which has shown that the value can be read.
    const long long normalPeak = *peakResidentBytes();
    // Without a second reset the peak of the normal upload would carry over, and a smaller one
    // after it would go unnoticed.
    ASSERT_TRUE(resetPeakResident());
    const ZembFeedbackResult huge = Feedback::submitAndWait(validNote(base + "stream-536870912"));
    const long long hugePeak = *peakResidentBytes();
    // Both readings are taken and the variable is cleared before the first assertion, which may
    // leave the test.
    unsetenv("SSL_CERT_FILE");

    ASSERT_NE(receiptOf(normal), nullptr) << errorOf(normal)->what();
    EXPECT_TRUE(isNetworkFailure(huge));
    std::cout << "peak RSS: normal upload " << normalPeak << " B, 512 MiB reply " << hugePeak << " B\n";
    // Just the difference counts, not the size of the process. With a normal peak of 40,000,000
    // bytes and an allowance of 8,000,000, a peak of 47,000,000 passes and one of 49,000,000
    // fails.
    EXPECT_LE(hugePeak - normalPeak, peakAllowance);
}

TEST(ZembFeedbackService, RedirectsAreNotFollowed) {
    // The target of the redirects. It is a desk of its own, so a request that was sent on would be
    // recorded there.
    FeedbackDesk elsewhere;
    FeedbackDesk desk;
    for (int code : {301, 302, 303, 307, 308}) {
        // The route tells the first desk which status to answer with and the port to point at, as
        // in redirect-301- followed by the port.
        const std::string route = "redirect-" + std::to_string(code) + "-" + std::to_string(elsewhere.port());
        // The redirect status itself is the final answer and is reported like another refusal, for
        // instance as HTTP 301.
        EXPECT_EQ(Feedback::submitAndWait(validNote(desk.base(route))),
                  ZembFeedbackResult(ZembFeedbackError::serverRejected("HTTP " + std::to_string(code))));
    }
    // Five status codes and one request for each, so nothing was sent a second time either.
    EXPECT_EQ(desk.requests().size(), 5u);
    EXPECT_TRUE(elsewhere.requests().empty()) << "a redirect was followed";
}

}  // namespace ZembFeedbackServiceTests

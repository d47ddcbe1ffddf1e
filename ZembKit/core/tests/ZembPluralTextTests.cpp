/*
 * Checks how counts, numbers and composed sentences read in each language. A count picks a
 * category by the language's rules, the category picks a form, and the form is filled with a
 * figure in that language's digits, wrapped in direction isolates except in English and Turkish.
 * The count tests compare with the shipped catalogs, so a reworded translation has to be changed
 * here too, while the store test writes a small catalog of its own. The last tests go the other
 * way, from laid-out text to plain text, and cover the direction of joined pieces.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembParagraphDirection.hpp"
#include "ZembKit/core/Localization/ZembPluralRules.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"

namespace {

namespace fs = std::filesystem;
using L = ZembLanguage;

// U+2068 opens an isolate whose direction follows its first strong character, and U+2069 closes
// it. They are written out here and not taken from zembIsolate, which is itself under test below.
std::string pluralIsolated(const std::string& value) {
    return "\u2068" + value + "\u2069";
}

// The shipped catalogs' forms of one count's text, chosen by each language's rules:
// Russian and Polish part after 2–4 and again after 21, Arabic has six forms and German two.
TEST(ZembPlural, ShippedCatalogsGiveEachLanguageTheFormItsRulesChoose) {
    struct Case {
        L language;
        double count;
        // The category is checked apart from the text, so a wrong rule and a wrong translation
        // fail in different places.
        std::string category;
        std::string expected;
    };
    // The counts sit where the rules part. Russian goes by the last digits, so 21 and 101 are
    // "one" again, while Polish keeps "one" for 1 itself and gives 21 and 101 "many". Arabic goes
    // by the remainder of 100: 5 is "few", 21 is "many", and 101 leaves 1, which is outside both
    // ranges and so "other". Its forms for 0, 1 and 2 are words alone, with no figure and so no
    // isolate.
    const std::vector<Case> cases = {
        {L::ru, 0, "many", pluralIsolated("0") + " отобранных суффиксов"},
        {L::ru, 1, "one", pluralIsolated("1") + " отобранный суффикс"},
        {L::ru, 2, "few", pluralIsolated("2") + " отобранных суффикса"},
        {L::ru, 5, "many", pluralIsolated("5") + " отобранных суффиксов"},
        {L::ru, 21, "one", pluralIsolated("21") + " отобранный суффикс"},
        {L::ru, 101, "one", pluralIsolated("101") + " отобранный суффикс"},
        {L::pl, 0, "many", pluralIsolated("0") + " wybranych sufiksów"},
        {L::pl, 1, "one", pluralIsolated("1") + " wybrany sufiks"},
        {L::pl, 2, "few", pluralIsolated("2") + " wybrane sufiksy"},
        {L::pl, 5, "many", pluralIsolated("5") + " wybranych sufiksów"},
        {L::pl, 21, "many", pluralIsolated("21") + " wybranych sufiksów"},
        {L::pl, 101, "many", pluralIsolated("101") + " wybranych sufiksów"},
        {L::ar, 0, "zero", "لا لواحق منتقاة"},
        {L::ar, 1, "one", "لاحقة منتقاة واحدة"},
        {L::ar, 2, "two", "لاحقتان منتقاتان"},
        {L::ar, 5, "few", pluralIsolated("٥") + " لواحق منتقاة"},
        {L::ar, 21, "many", pluralIsolated("٢١") + " لاحقة منتقاة"},
        {L::ar, 101, "other", pluralIsolated("١٠١") + " لاحقة منتقاة"},
        {L::de, 0, "other", pluralIsolated("0") + " kuratierte Suffixe"},
        {L::de, 1, "one", pluralIsolated("1") + " kuratiertes Suffix"},
        {L::de, 2, "other", pluralIsolated("2") + " kuratierte Suffixe"},
        {L::de, 5, "other", pluralIsolated("5") + " kuratierte Suffixe"},
        {L::de, 21, "other", pluralIsolated("21") + " kuratierte Suffixe"},
        {L::de, 101, "other", pluralIsolated("101") + " kuratierte Suffixe"},
        {L::en, 1, "one", "1 curated suffix"},
        {L::en, 21, "other", "21 curated suffixes"},
        {L::tr, 21, "other", "21 özenle seçilmiş alan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language.rawValue()) + " " + std::to_string(c.count));
        EXPECT_EQ(ZembPluralRules::category(c.language, c.count), c.category);
        // The catalog languages get their form from the catalog, but English and Turkish show the
        // words passed here. Turkish has a single text for both forms.
        EXPECT_EQ(zembPlural(c.count, "{0} curated suffix", "{0} curated suffixes", "{0} özenle seçilmiş alan",
                             c.language),
                  c.expected);
    }
}

// The counts of rules, domains, logs, models and categories, from the shipped catalogs: Arabic
// names one and two without a figure and parts 3–10 from 11–99, Russian and Polish part after
// 2–4, Hebrew has a dual, and English says "1 rule".
TEST(ZembPlural, RuleAndDomainCountsTakeEachLanguagesForm) {
    // The cases point at these objects and do not copy them, so the objects must outlive the
    // tables; the address also tells the texts apart further down.
    struct Text {
        const char *one, *other, *tr;
    };
    const Text rules{"{0} rule", "{0} rules", "{0} kural"};
    const Text domains{"Top Blocked Domains (24h · {0} domain)", "Top Blocked Domains (24h · {0} domains)",
                       "En Çok Engellenen Alan Adları (24s · {0} alan adı)"};
    const Text shield{"{0} shield rule", "{0} shield rules", "{0} kalkan kuralı"};
    // The count is {1} here because the list's name comes first; in the other texts of this test
    // it is {0}.
    const Text loaded{"{0}: loaded {1} rule", "{0}: loaded {1} rules", "{0}: {1} kural yüklendi"};
    // The Turkish text puts {1} before {0}: the numbers name the values and say nothing of their
    // order in the sentence.
    const Text enforcing{"Enforcing {0} rule from {1}; refresh failed: {2}",
                         "Enforcing {0} rules from {1}; refresh failed: {2}",
                         "{1} tarihli kopyadan {0} kural uygulanıyor; yenileme başarısız: {2}"};
    const Text models{"Browse & search all models ({0} model)", "Browse & search all models ({0} models)",
                      "Tüm modelleri gör ve ara ({0} model)"};
    const Text categories{"{0} category (unchanged)", "{0} categories (unchanged)", "{0} kategori (değişmedi)"};
    const Text exported{"Exported {0} log to {1}", "Exported {0} logs to {1}", "{0} kayıt {1} olarak dışa aktarıldı"};
    const Text cidrs{"Applied {0} split-tunnel CIDR to Peer[1]", "Applied {0} split-tunnel CIDRs to Peer[1]",
                     "{0} bölünmüş tünel CIDR'ı Peer[1]'e uygulandı"};
    const Text rewrites{"{0} rewrite", "{0} rewrites", "{0} yönlendirme"};
    const Text blockRules{"{0} block rule", "{0} block rules", "{0} engelleme"};
    const Text allowRules{"{0} allow rule", "{0} allow rules", "{0} izin kuralı"};
    const Text fresh{"{0} new", "{0} new", "{0} yeni"};
    const auto i = pluralIsolated;
    struct Case {
        const Text* text;
        L language;
        double count;
        std::string expected;
    };
    // Some pairs differ by the rule alone: Polish 22 is "few" and 25 is "many", and Arabic 5 and
    // 11 take different nouns after the figure. Where a form says the count in words, as Arabic 1
    // and 2 or Hebrew 2 do here, the figure must not appear as well.
    const std::vector<Case> cases = {
        {&rules, L::en, 1, "1 rule"},
        {&rules, L::en, 2, "2 rules"},
        {&rules, L::tr, 1, "1 kural"},
        {&rules, L::ar, 1, "قاعدة واحدة"},
        {&rules, L::ar, 2, "قاعدتان"},
        {&rules, L::ar, 5, i("٥") + " قواعد"},
        {&rules, L::ar, 11, i("١١") + " قاعدة"},
        {&rules, L::ru, 1, i("1") + " правило"},
        {&rules, L::ru, 2, i("2") + " правила"},
        {&rules, L::ru, 5, i("5") + " правил"},
        {&rules, L::pl, 22, i("22") + " reguły"},
        {&rules, L::pl, 25, i("25") + " reguł"},
        {&rules, L::he, 2, "שני כללים"},
        {&rules, L::de, 1, i("1") + " Regel"},
        {&domains, L::en, 1, "Top Blocked Domains (24h · 1 domain)"},
        {&domains, L::ar, 1, "أكثر النطاقات حظرًا (٢٤ ساعة، نطاق واحد)"},
        {&domains, L::ar, 2, "أكثر النطاقات حظرًا (٢٤ ساعة، نطاقان)"},
        {&domains, L::ar, 4, "أكثر النطاقات حظرًا (٢٤ ساعة، " + i("٤") + " نطاقات)"},
        {&domains, L::ar, 5, "أكثر النطاقات حظرًا (٢٤ ساعة، " + i("٥") + " نطاقات)"},
        {&domains, L::ru, 1, "Чаще всего блокируемые домены (24 ч · " + i("1") + " домен)"},
        {&domains, L::ru, 2, "Чаще всего блокируемые домены (24 ч · " + i("2") + " домена)"},
        {&domains, L::ru, 5, "Чаще всего блокируемые домены (24 ч · " + i("5") + " доменов)"},
        {&shield, L::en, 1, "1 shield rule"},
        {&shield, L::ar, 2, "قاعدتا درع"},
        {&shield, L::ru, 21, i("21") + " правило защиты"},
        {&shield, L::uk, 3, i("3") + " правила щита"},
        {&models, L::en, 1, "Browse & search all models (1 model)"},
        {&models, L::ar, 2, "تصفّح جميع النماذج وابحث فيها (نموذجان)"},
        {&models, L::ar, 12, "تصفّح جميع النماذج وابحث فيها (" + i("١٢") + " نموذجًا)"},
        {&models, L::ru, 1, "Просмотр и поиск всех моделей (" + i("1") + " модель)"},
        {&models, L::ru, 5, "Просмотр и поиск всех моделей (" + i("5") + " моделей)"},
        {&blockRules, L::en, 1, "1 block rule"},
        {&blockRules, L::tr, 1, "1 engelleme"},
        {&blockRules, L::ar, 2, "قاعدتي حظر"},
        {&blockRules, L::ar, 5, i("٥") + " قواعد حظر"},
        {&blockRules, L::ar, 0, i("٠") + " قاعدة حظر"},  // a figure, not "no", so it reads inside a sentence
        {&blockRules, L::ru, 1, i("1") + " правило блокировки"},
        {&blockRules, L::ru, 5, i("5") + " правил блокировки"},
        {&allowRules, L::ar, 1, "قاعدة سماح واحدة"},
        {&allowRules, L::ru, 2, i("2") + " правила разрешения"},
        {&allowRules, L::pl, 1, i("1") + " regułę zezwalającą"},
        {&fresh, L::ar, 2, i("٢") + " جديد"},  // the figure says two: no dual beside it
        {&rewrites, L::en, 1, "1 rewrite"},
        {&rewrites, L::ar, 1, "إعادة كتابة واحدة"},
        {&rewrites, L::ar, 2, "إعادتا كتابة"},
        {&rewrites, L::ar, 5, i("٥") + " إعادات كتابة"},
        {&rewrites, L::ru, 1, i("1") + " перезапись"},
        {&rewrites, L::ru, 2, i("2") + " перезаписи"},
        {&rewrites, L::ru, 5, i("5") + " перезаписей"},
        {&cidrs, L::en, 1, "Applied 1 split-tunnel CIDR to Peer[1]"},
        {&cidrs, L::ar, 1, "تم تطبيق عنوان CIDR واحد لتقسيم النفق على Peer[1]"},
        {&cidrs, L::ar, 2, "تم تطبيق عنوانَي CIDR لتقسيم النفق على Peer[1]"},
        {&cidrs, L::ar, 5, "تم تطبيق " + i("٥") + " عناوين CIDR لتقسيم النفق على Peer[1]"},
        {&cidrs, L::de, 1, i("1") + " Split-Tunnel-CIDR auf Peer[1] angewendet"},
        {&categories, L::en, 1, "1 category (unchanged)"},
        {&categories, L::ar, 1, "فئة واحدة (دون تغيير)"},
        {&categories, L::ar, 5, i("٥") + " فئات (دون تغيير)"},
        {&categories, L::ru, 2, i("2") + " категории (без изменений)"},
        {&categories, L::ru, 5, i("5") + " категорий (без изменений)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language.rawValue()) + " " + c.text->other + " " + std::to_string(c.count));
        // No list of values is passed, so the count itself fills {0}, written in the language's
        // digits: Arabic 5 comes out as ٥ inside an isolate.
        EXPECT_EQ(zembPlural(c.count, c.text->one, c.text->other, c.text->tr, c.language), c.expected);
    }

    // Texts with more values than the count: the count's figure comes as a value like the rest.
    struct ValuedCase {
        const Text* text;
        L language;
        double count;
        std::string expected;
    };
    const std::string list = "Caps";
    // The Arabic forms for 1 and 2 leave the figure out although it is still passed, so a value
    // the form does not use must simply not show. Names such as "Caps" and "CSV" are isolated like
    // figures in the catalog languages and stay bare in English and Turkish.
    const std::vector<ValuedCase> valued = {
        {&loaded, L::en, 1, "Caps: loaded 1 rule"},
        {&loaded, L::en, 3, "Caps: loaded 3 rules"},
        {&loaded, L::tr, 1, "Caps: 1 kural yüklendi"},
        // A Latin name first: the right-to-left mark leads, or a selectable label would lay
        // the line out left to right by the name.
        {&loaded, L::ar, 1, "\u200F" + i("Caps") + ": تم تحميل قاعدة واحدة"},
        {&loaded, L::ar, 2, "\u200F" + i("Caps") + ": تم تحميل قاعدتين"},
        {&loaded, L::ar, 5, "\u200F" + i("Caps") + ": تم تحميل " + i("٥") + " قواعد"},
        {&loaded, L::ru, 1, i("Caps") + ": загружено " + i("1") + " правило"},
        {&loaded, L::ru, 2, i("Caps") + ": загружено " + i("2") + " правила"},
        {&loaded, L::ru, 5, i("Caps") + ": загружено " + i("5") + " правил"},
        {&exported, L::en, 1, "Exported 1 log to CSV"},
        {&exported, L::tr, 1, "1 kayıt CSV olarak dışa aktarıldı"},
        {&exported, L::ar, 1, "تم تصدير سجل واحد إلى " + i("CSV")},
        {&exported, L::ar, 2, "تم تصدير سجلين إلى " + i("CSV")},
        {&exported, L::ar, 5, "تم تصدير " + i("٥") + " سجلات إلى " + i("CSV")},
        {&exported, L::ru, 1, i("1") + " журнал экспортирован в " + i("CSV")},
        {&exported, L::ru, 2, i("2") + " журнала экспортированы в " + i("CSV")},
        {&exported, L::ru, 5, i("5") + " журналов экспортировано в " + i("CSV")},
        {&enforcing, L::en, 1, "Enforcing 1 rule from D; refresh failed: R"},
        {&enforcing, L::ar, 2, "تُطبَّق قاعدتان من نسخة " + i("D") + "؛ فشل التحديث: " + i("R")},
        {&enforcing, L::ru, 2, "Применяются " + i("2") + " правила из копии от " + i("D") + "; обновление не удалось: " +
                                   i("R")},
        {&enforcing, L::ru, 5, "Применяется " + i("5") + " правил из копии от " + i("D") + "; обновление не удалось: " +
                                   i("R")},
    };
    for (const auto& c : valued) {
        SCOPED_TRACE(std::string(c.language.rawValue()) + " " + c.text->other + " " + std::to_string(c.count));
        // The figure is a finished string for display, while the count goes along separately as a
        // number to choose the form. The cast loses nothing, as the counts in the table are small
        // whole numbers.
        const std::string figure = ZembNumberText::integer(c.language, static_cast<long long>(c.count));
        const Text& t = *c.text;
        // The values must stand in the order of their placeholder numbers, so the text's address
        // picks the list. A text added to the table without a branch of its own falls to the last
        // one and is given three values with the figure first.
        const std::string shown =
            c.text == &loaded     ? zembPlural(c.count, t.one, t.other, t.tr, {list, figure}, c.language)
            : c.text == &exported ? zembPlural(c.count, t.one, t.other, t.tr, {figure, "CSV"}, c.language)
                                  : zembPlural(c.count, t.one, t.other, t.tr, {figure, "D", "R"}, c.language);
        EXPECT_EQ(shown, c.expected);
    }
}

TEST(ZembPlural, EachLanguageKnowsTheCategoriesItsCatalogMustFill) {
    using Categories = std::vector<std::string>;
    // The order is fixed as well as the set, since vectors are compared. Russian lists "other"
    // although its whole numbers are covered by the three forms before it; fractions need it.
    EXPECT_EQ(ZembPluralRules::categories(L::de), (Categories{"one", "other"}));
    EXPECT_EQ(ZembPluralRules::categories(L::ru), (Categories{"one", "few", "many", "other"}));
    EXPECT_EQ(ZembPluralRules::categories(L::ar), (Categories{"zero", "one", "two", "few", "many", "other"}));
    EXPECT_EQ(ZembPluralRules::categories(L::ja), (Categories{"other"}));
}

TEST(ZembPlural, ReadsTheCatalogNotation) {
    using Forms = ZembPluralRules::Forms;
    // A form is a category name followed by its text in braces. The text may hold braces of its
    // own, so it ends at the matching one: in "one {{0} Eintrag}" the brace after 0 closes the
    // placeholder and the last one closes the form.
    EXPECT_EQ(ZembPluralRules::parse("one {{0} Eintrag} other {{0} Einträge}"),
              (Forms{{"one", "{0} Eintrag"}, {"other", "{0} Einträge"}}));
    // Space around the notation is ignored, "other" may stand alone, and the placeholders may come
    // in any order within the text.
    EXPECT_EQ(ZembPluralRules::parse(" other {{1} · {0} 件}\n"), (Forms{{"other", "{1} · {0} 件"}}));
    // What is refused, in turn: text with no category, a missing "other", an unclosed brace, an
    // unknown category, a category given twice, stray words between forms, braces nested too deep,
    // and nothing at all. A refusal covers the whole entry; the forms that could be read are not
    // handed out.
    for (const char* wrong : {"{0} entries", "one {{0} entry}", "one {a} other {b", "some {a} other {b}",
                              "one {a} one {b} other {c}", "one {a} x other {b}", "other {{{0}}}", ""}) {
        EXPECT_EQ(ZembPluralRules::parse(wrong), std::nullopt) << wrong;
    }
    const Forms forms{{"one", "a"}, {"other", "b"}};
    EXPECT_EQ(ZembPluralRules::select(forms, "one"), "a");
    EXPECT_EQ(ZembPluralRules::select(forms, "few"), "b");  // a form the catalog lacks: "other"
    // Writing and parsing have to be inverses, so what write produces must be accepted by parse
    // and give the same forms in the same arrangement.
    EXPECT_EQ(*ZembPluralRules::parse(ZembPluralRules::write(forms)), forms);
}

TEST(ZembPlural, AStoreServesFormsByKeyAndSkipsWhatItCannotRead) {
    ZembTemporaryHome home;
    const fs::path folder = home.path() / "Localizations";
    fs::create_directories(folder);
    // The key is made from both English forms, so the catalog entry is found just when the lookup
    // builds it from the same two texts.
    const std::string key = zembPluralKey("{0} entry", "{0} entries");
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the store reads the folder.
    std::ofstream(folder / "de.json") << nlohmann::json{
        {"code", "de"},
        {"strings", nlohmann::json::object()},
        {"templates", {{key, "one {{0} Eintrag} other {{0} Einträge}"}, {zembPluralKey("a {0}", "b {0}"), "nonsense"}}}}
                                             .dump();
    ZembLocalizationStore store({folder}, [] { return std::vector<fs::path>{}; });
    const auto forms = store.pluralForms(key, L::de);
    // The forms are dereferenced next, so a missing entry has to stop the test here.
    ASSERT_TRUE(forms);
    EXPECT_EQ(ZembPluralRules::select(*forms, "one"), "{0} Eintrag");
    // One unreadable entry costs just itself: the good key beside it in the same file was served
    // above.
    EXPECT_EQ(store.pluralForms(zembPluralKey("a {0}", "b {0}"), L::de), std::nullopt);
    // The folder holds no French catalog, so the answer is nullopt and not the forms of another
    // language.
    EXPECT_EQ(store.pluralForms(key, L::fr), std::nullopt);
    EXPECT_EQ(store.pluralForms(key, L::en), std::nullopt);
    // A count's text is no template: the English text of its forms is never matched.
    EXPECT_EQ(store.resolve(std::nullopt, "3 entries", "3 kayıt", L::de), "3 entries");
}

TEST(ZembNumberText, ShownNumbersFollowTheLanguageAndEnglishAndTurkishStayLocaleFree) {
    struct Case {
        L language;
        std::string integer, decimal, percent, milliseconds, seconds;
    };
    // Separators that look like plain spaces are written as escapes: German puts U+00A0 before the
    // percent sign, French groups thousands with U+202F, and the Arabic percent sign is followed
    // by the mark U+061C. English and Turkish show 1234567 without any grouping.
    const std::vector<Case> cases = {
        {L::en, "1234567", "16.40", "16.4%", "0.2 ms", "300s"},
        {L::tr, "1234567", "16.40", "16.4%", "0.2 ms", "300s"},
        {L::de, "1.234.567", "16,40", "16,4\u00a0%", "0,2 ms", "300 Sek."},
        {L::fr, "1\u202f234\u202f567", "16,40", "16,4\u00a0%", "0,2\u202fms", "300\u202fs"},
        {L::ar, "١٬٢٣٤٬٥٦٧", "١٦٫٤٠", "١٦٫٤\u066a\u061c", "٠٫٢ ملي ث", "٣٠٠ ث"},
        {L::fa, "۱٬۲۳۴٬۵۶۷", "۱۶٫۴۰", "۱۶٫۴٪", "۰٫۲ میلی‌ثانیه", "۳۰۰ ثانیه"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language.rawValue()));
        EXPECT_EQ(ZembNumberText::integer(c.language, 1234567), c.integer);
        // The last argument is the number of decimals to show, not a maximum: 16.4 with 2 is
        // filled up to 16.40.
        EXPECT_EQ(ZembNumberText::decimal(c.language, 16.4, 2), c.decimal);
        // The value is already a percentage: 16.4 shows as 16.4% and is not multiplied by 100.
        EXPECT_EQ(ZembNumberText::percent(c.language, 16.4, 1), c.percent);
        EXPECT_EQ(ZembNumberText::milliseconds(c.language, 0.2, 1), c.milliseconds);
        EXPECT_EQ(ZembNumberText::seconds(c.language, 300), c.seconds);
    }
    // A count keeps its fraction when it has one and gains none when it is whole: 2.5 gives "2,5"
    // in German, and 42 stays "42".
    EXPECT_EQ(ZembNumberText::count(L::de, 2.5), "2,5");
    // Sizes keep ZembByteFormatter's steps and units; only the number changes.
    EXPECT_EQ(ZembNumberText::bytes(L::en, 2'250'000'000), "2.25 GB");
    EXPECT_EQ(ZembNumberText::bytes(L::de, 2'250'000'000), "2,25 GB");
    // The steps are powers of 1000: 1,536,000 / 1,000,000 is 1.5, where steps of 1024 would give
    // about 1.46. A size below the first step, such as 999, stays in bytes.
    EXPECT_EQ(ZembNumberText::bytes(L::de, 1'536'000), "1,5 MB");
    EXPECT_EQ(ZembNumberText::bytes(L::ar, 999), "٩٩٩ B");
    // A negative size is shown as zero, with no minus sign.
    EXPECT_EQ(ZembNumberText::bytes(L::de, -5), "0 B");
    EXPECT_EQ(ZembNumberText::count(L::en, 42), "42");
}

// The import's sentence joins two counts' texts: each reads inside it whatever its count, a
// zero and a dual included, and Hebrew's "and" stays a word of its own before a count that
// may begin with a Hebrew word or with a figure.
TEST(ZembPlural, TheImportSentenceReadsWithEveryCount) {
    // Works in two stages: each count becomes a finished text in the target language, and the two
    // texts then go as values into the sentence, in the English and the Turkish wording alike.
    const auto sentence = [](L language, double blocks, double allows) {
        const std::string b =
            zembPlural(blocks, "{0} block rule", "{0} block rules", "{0} engelleme", language);
        const std::string a =
            zembPlural(allows, "{0} allow rule", "{0} allow rules", "{0} izin kuralı", language);
        return zembText(zembTemplate("Imported {0} & {1}", {b, a}),
                        zembTemplate("{0} ve {1} içe aktarıldı", {b, a}), std::nullopt, language);
    };
    const auto i = pluralIsolated;
    struct Case {
        L language;
        double blocks, allows;
        std::string expected;
    };
    // A text with a figure ends up in two isolates, one around the figure and one around the whole
    // text, because the sentence isolates its values again. A text in words alone, like the Hebrew
    // forms for one and two, has just the outer one.
    const std::vector<Case> cases = {
        {L::en, 0, 3, "Imported 0 block rules & 3 allow rules"},
        {L::ar, 0, 3, "تم استيراد " + i(i("٠") + " قاعدة حظر") + " و" + i(i("٣") + " قواعد سماح")},
        {L::ar, 3, 0, "تم استيراد " + i(i("٣") + " قواعد حظر") + " و" + i(i("٠") + " قاعدة سماح")},
        {L::he, 3, 2, "יובאו " + i(i("3") + " כללי חסימה") + " וגם " + i("שני כללי היתר")},
        {L::he, 1, 5, "יובאו " + i("כלל חסימה אחד") + " וגם " + i(i("5") + " כללי היתר")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language.rawValue()) + " " + std::to_string(c.blocks) + " " +
                     std::to_string(c.allows));
        EXPECT_EQ(sentence(c.language, c.blocks, c.allows), c.expected);
    }
}

TEST(ZembIsolate, WrapsAValueOnceAndUnwrapsIt) {
    EXPECT_EQ(zembIsolate("*.dev.local"), pluralIsolated("*.dev.local"));
    // A value that is already wrapped gains no second pair, so code can isolate without knowing
    // whether a caller did so before.
    EXPECT_EQ(zembIsolate(pluralIsolated("+2")), pluralIsolated("+2"));
    EXPECT_EQ(zembUnisolated(pluralIsolated("etc/resolver/")), "etc/resolver/");
    // Text that was not wrapped comes back as it was.
    EXPECT_EQ(zembUnisolated("plain"), "plain");
    // The second value looks like a placeholder itself. It has to arrive as the characters {1}, so
    // text that has been put in must not be searched for placeholders again.
    EXPECT_EQ(zembIsolatedTemplate("{0} → {1}", {"A", "{1}"}), pluralIsolated("A") + " → " + pluralIsolated("{1}"));
    // English and Turkish texts keep their values bare: both read left to right, where an
    // isolate would change nothing drawn, yet it would ride along into every copied text and
    // make a message differ from the same words typed or searched for.
    EXPECT_EQ(zembTemplate("{0} → {1}", {"A", "B"}), "A → B");
}

// What is copied from a translated text keeps its words, joiners and Latin figures and loses
// what only lays it out: the marks, the isolates around its values, and Eastern digits, which
// become ASCII ones.
TEST(ZembPlainText, DropsTheMarksAndIsolatesAndWritesASCIIDigits) {
    const struct {
        std::string shown, plain;
    } cases[] = {
        {"\u200F" + pluralIsolated("zembdns-cli") + " (العملية " + pluralIsolated("5354") + ")",
         "zembdns-cli (العملية 5354)"},
        {"\u2066https://\u2069 \u061C\u200E\u202Bx\u202C\u202A\u202D\u202Ey\u2067\u2069", "https:// xy"},
        {"المنفذ \u0665\u0663\u0665\u0664 \u06F5\u06F3 \u06F0\u0669", "المنفذ 5354 53 09"},
        {"می\u200Cفرستد \u200D", "می\u200Cفرستد \u200D"},
        {"ホーム Wi-Fi 5G、有線接続 1", "ホーム Wi-Fi 5G、有線接続 1"},
        {"\u2068", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(zembPlainText(c.shown), c.plain);
    }
}

// A copied template loses the marks and Eastern digits of its own words, never of the values
// put into it: a name is the system's and is quoted as it is by the command beside it.
TEST(ZembPlainTemplate, MakesTheTemplatesWordsPlainAndPutsEachValueInAsItIs) {
    const struct {
        const char* what;
        // These are views and own nothing, which works here because they refer to string literals.
        std::vector<std::string_view> values;
        std::string plain;
    } cases[] = {
        {"Eastern digits and a mark in a name", {"واي فاي ٣", "\u200Fمكتب ١"}, "الشبكة 53: واي فاي ٣ ثم \u200Fمكتب ١"},
        {"a value that looks like a stand-in", {"\uE001", "x"}, "الشبكة 53: \uE001 ثم x"},
        {"no value where the translation left none out", {"", ""}, "الشبكة 53:  ثم "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As a right-to-left catalog fills it: a mark first, its own digits, each value isolated.
        const auto translate = [](const std::vector<std::string_view>& values) {
            return "\u200Fالشبكة \u0665\u0663: " + zembIsolate(values[0]) + " ثم " + zembIsolate(values[1]);
        };
        // With empty values the isolates around them vanish but the spaces of the template remain,
        // hence the two spaces after the colon in the last row. A private-use character such as
        // U+E001 in a value has to come through unchanged.
        EXPECT_EQ(zembPlainTemplate(translate, c.values), c.plain);
    }
}

// A text composed of whole texts begins with whatever its first piece does ("ZembDNS", a
// figure). In a right-to-left language with words of its own in it, the composition is a
// right-to-left paragraph that shows the same characters; a composition of names and values
// only, and every left-to-right language, keep the plain join, which is what is copied.
TEST(ZembJoined, ARightToLeftCompositionIsARightToLeftParagraphShowingThePlainJoin) {
    using Direction = ZembParagraphDirection::Direction;
    struct Case {
        L language;
        std::vector<std::string> pieces;
        Direction direction;
    };
    // It takes both a right-to-left language and a piece with words in its script. Arabic with
    // nothing but a name and an address stays left to right, and so does German even with an
    // Arabic piece. In the Hebrew row a piece already brings a mark of its own.
    const std::vector<Case> cases = {
        {L::ar, {"ZembDNS", "الإصدار والسجلات"}, Direction::rightToLeft},
        {L::fa, {"12 blocked", "127.0.0.1:5354", "محافظت فعال"}, Direction::rightToLeft},
        {L::he, {"Quad9 9.9.9.9", "\u200FDNS במעלה הזרם"}, Direction::rightToLeft},
        {L::ar, {"ZembDNS", "127.0.0.1:5354"}, Direction::leftToRight},
        {L::en, {"ZembDNS", "Version & Logs"}, Direction::leftToRight},
        {L::de, {"ZembDNS", "الإصدار"}, Direction::leftToRight},
    };
    // Takes a copy and strips the three characters that draw nothing. The search starts again
    // after each removal, and since every pass shortens the text, the loop ends.
    const auto shown = [](std::string text) {
        for (const std::string_view invisible : {"\u200F", "\u2068", "\u2069"})
            for (std::size_t at; (at = text.find(invisible)) != std::string::npos;)
                text.erase(at, invisible.size());
        return text;
    };
    for (const Case& c : cases) {
        std::string plain;
        // The separator goes in once something has been written, so two pieces get one separator
        // and none stands at the start.
        for (const std::string& piece : c.pieces)
            plain += (plain.empty() ? "" : " \u00B7 ") + piece;
        SCOPED_TRACE(std::string(c.language.rawValue()) + ": " + plain);
        const std::string joined = zembJoined(c.pieces, " \u00B7 ", c.language);
        // The first strong character sets the direction of the paragraph. "ZembDNS · …" would be
        // read left to right by its Z, so a right-to-left result means that something was put
        // ahead of it.
        EXPECT_EQ(ZembParagraphDirection::firstStrong(joined), c.direction);
        // The plain join is stripped as well, because a piece may carry a mark of its own, as the
        // one in the Hebrew row does.
        EXPECT_EQ(shown(joined), shown(plain));
        if (c.direction == Direction::leftToRight)
            EXPECT_EQ(joined, plain) << "nothing added where it changes nothing drawn";
    }
}

}  // namespace

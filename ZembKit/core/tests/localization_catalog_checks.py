#!/usr/bin/env python3
"""The text inventory and the catalog check of scripts/zemb-texts.py.

    localization_catalog_checks.py <zemb-texts.py> [unittest arguments]

TreeCatalogs runs the check over the catalogs of this tree: it fails when a catalog lacks a
text of the program, a translation loses or adds a placeholder, or a catalog is no valid
pack. The other cases run the script over small fixture trees and catalog folders.
"""

import json
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

SCRIPT = Path(sys.argv.pop(1)).resolve()


def run(*arguments):
    return subprocess.run([sys.executable, str(SCRIPT), *arguments], capture_output=True, text=True, timeout=600)


class TreeCatalogs(unittest.TestCase):
    def test_every_catalog_of_the_tree_holds_every_text(self):
        result = run("--check")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_script_names_a_button_as_the_button_reads(self):
        # The setup script's comment tells the user which port button to choose: in each
        # language it names the button in that button's words.
        pairs = [("53 (Admin)", "# Option B: NetworkManager sends DNS to port 53 only: choose 53 (Admin) above to "
                                "route this computer through ZembDNS.")]
        folder = SCRIPT.parent.parent / "ZembKit" / "core" / "resources" / "Localizations"
        catalogs = {path.stem: json.loads(path.read_text(encoding="utf-8"))["strings"]
                    for path in folder.glob("*.json")}
        parents = {"pt-PT": "pt-BR", "zh-Hant": "zh-Hans"}
        self.assertGreater(len(catalogs), 30)
        for code, strings in sorted(catalogs.items()):
            def text(key):
                return strings.get(key) or catalogs.get(parents.get(code, ""), {}).get(key)
            for button, script in pairs:
                with self.subTest(code):
                    self.assertIn(text(button), text(script))


    def test_wordings_that_read_wrongly_stay_mended(self):
        # Words a reader took the wrong way: the Spanish "en cuanto la libere" (ZembDNS, it
        # seemed, would let go), the German calque "hält die Konfiguration", the Russian
        # "ответ даётся локально с", and Persian's port button left in English.
        held = "{0} (process {1}) holds the configuration; ZembDNS saves your changes as soon as it lets go."
        other = "Another program holds the configuration; ZembDNS saves your changes as soon as it lets go."
        machine = "THIS MACHINE \u2014 Its own name: answered locally with {0} or {1}, never blocked or forwarded"
        option_b = ("# Option B: NetworkManager sends DNS to port 53 only: choose 53 (Admin) above to route this "
                    "computer through ZembDNS.")
        cases = [
            ("es", "strings", other, "ese programa la libere", "en cuanto la libere"),
            ("es", "templates", held, "ese programa la libere", "en cuanto la libere"),
            ("de", "strings", other, "hat die Konfiguration gesperrt", "hält die Konfiguration"),
            ("de", "templates", held, "hat die Konfiguration gesperrt", "hält die Konfiguration"),
            ("ru", "templates", machine, "отвечает", "ответ даётся локально с"),
            ("fa", "strings", "53 (Admin)", "53 (", "Admin"),
            ("fa", "strings", option_b, "53 (", "Admin"),
        ]
        folder = SCRIPT.parent.parent / "ZembKit" / "core" / "resources" / "Localizations"
        for code, section, key, wanted, unwanted in cases:
            with self.subTest(code=code, key=key):
                catalog = json.loads((folder / f"{code}.json").read_text(encoding="utf-8"))
                translation = catalog[section][key]
                self.assertIn(wanted, translation)
                self.assertNotIn(unwanted, translation)


SOURCE = r'''
#include "Fixture.hpp"
std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZembLanguage language);
QString text(ZembLanguage language, std::string_view en, std::string_view tr) { return {}; }

struct Row {
    std::string_view raw;
    std::string_view titleEN;
    std::string_view titleTR;
};
constexpr std::array<Row, 2> rows = {{
    {"raw-one", "Row One", "Birinci Satır"},
    {"raw-two", "Row "
                "Two", "İkinci Satır"},
}};

void menu() {
    struct Entry {
        std::string en, tr, key;
        int modifiers;
    };
    const Entry entries[] = {{"Undo", "Geri Al", "z", 1}, {"", "", "", 0}};
}

void show(ZembLanguage language, bool on, const std::string& name) {
    zembText("Settings", "Ayarlar", std::nullopt, language);
    zembText("Keyed", "Anahtarlı", "greeting.key", language);
    text(language, "Line one\n\"quoted\" \u00e9", "Satır bir");
    text(language, on ? "On" : "Off", on ? "Açık" : "Kapalı");
    text(language, zembTemplate("Blocked {0} of {1}", {a, b}), zembTemplate("{1} içinden {0}", {a, b}));
    text(language, "Hide " + name, name + " Gizle");
    auto lookup = [&](const char* first, const char* second) { return first; };
    lookup("path", "file");
    std::string detailEN = "Detail", detailTR = "Ayrıntı";
    log("Not a text", "Metin değil");
}
'''

FIXTURE_TEXTS = {
    "Settings": None, "greeting.key": "Keyed", "Row One": None, "Row Two": None,
    'Line one\n"quoted" é': None, "On": None, "Off": None, "Detail": None, "Undo": None,
}


class Inventory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        root = Path(cls.folder.name)
        (root / "ZembKit").mkdir()
        (root / "ZembKit" / "Fixture.cpp").write_text(SOURCE, encoding="utf-8")
        (root / "ZembKit" / "tests").mkdir()
        (root / "ZembKit" / "tests" / "FixtureTests.cpp").write_text(
            'void t() { zembText("Only in a test", "Testte", std::nullopt, L::de); }', encoding="utf-8")
        cls.result = run("--list", "--root", str(root))
        cls.document = json.loads(cls.result.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_finds_texts_through_every_kind_of_pair(self):
        found = {entry.get("key", entry["text"]): entry for entry in self.document["texts"]}
        self.assertEqual(set(found), set(FIXTURE_TEXTS))
        self.assertEqual(found["greeting.key"]["text"], "Keyed")
        self.assertEqual(found["Row Two"]["tr"], "İkinci Satır")
        self.assertEqual(found["Off"]["tr"], "Kapalı")
        self.assertTrue(found["Settings"]["sources"][0].startswith("ZembKit/Fixture.cpp:"))

    def test_templates_carry_their_placeholders(self):
        self.assertEqual(self.document["templates"], [{
            "text": "Blocked {0} of {1}", "tr": "{1} içinden {0}", "placeholders": ["0", "1"],
            "sources": self.document["templates"][0]["sources"]}])

    def test_texts_built_at_run_time_are_reported(self):
        self.assertEqual(self.result.returncode, 1)
        self.assertIn('"Hide " + name', self.result.stderr)
        self.assertNotIn("Not a text", self.result.stdout)

    def test_templates_the_lookup_cannot_match_are_reported(self):
        # A value shown twice under one number, or numbers out of order, never matches.
        for english, turkish in (("Port {0}, again {0}.", "Port {0}, yine {0}."),
                                 ("From {1} to {0}.", "{1} ile {0} arası.")):
            with self.subTest(english), tempfile.TemporaryDirectory() as folder:
                (Path(folder) / "ZembKit").mkdir()
                (Path(folder) / "ZembKit" / "Fixture.cpp").write_text(
                    "QString text(ZembLanguage language, std::string_view en, std::string_view tr);\n"
                    f'void f() {{ text(language, zembTemplate("{english}", {{a, b}}), '
                    f'zembTemplate("{turkish}", {{a, b}})); }}', encoding="utf-8")
                result = run("--list", "--root", folder)
                self.assertEqual(result.returncode, 1)
                self.assertIn("placeholders are not {0}, {1}, … in order", result.stderr)
                self.assertIn(repr(english), result.stderr)

    def test_a_turkish_text_whose_english_is_read_elsewhere_is_reported(self):
        # The English of a wrapper's own parameter or of a bilingual field is found where it is
        # filled; the English of any other value never reaches a catalog.
        source = textwrap.dedent('''
            QString text(ZembLanguage language, std::string_view en, std::string_view tr) { return {}; }
            QString wrap(ZembLanguage language, std::string_view en, std::string_view tr) { return text(language, en, tr); }
            struct Row { std::string_view titleEN; std::string_view titleTR; };
            void f(ZembLanguage language, Preset preset, const Row& row) {
                const char* turkish = preset.turkish();
                text(language, preset.badgeText(), turkish);
                text(language, preset.name(), "Ad");
                text(language, titles[i].first, titles[i].second);
                text(language, row.titleEN, row.titleTR);
                text(language, preset.name(), preset.name());
            }
        ''')
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "ZembKit").mkdir()
            (Path(folder) / "ZembKit" / "Fixture.cpp").write_text(source, encoding="utf-8")
            result = run("--list", "--root", folder)
        self.assertEqual(result.returncode, 1)
        reported = [line.strip() for line in result.stderr.splitlines() if line.startswith("  ZembKit/Fixture.cpp:")]
        self.assertEqual([line.split(": ", 1)[1] for line in reported],
                         ["preset . badgeText ( ) / turkish", 'preset . name ( ) / "Ad"',
                          "titles [ i ] . first / titles [ i ] . second"])


def listing(source):
    """The inventory run over a tree holding one source file."""
    with tempfile.TemporaryDirectory() as folder:
        (Path(folder) / "ZembKit").mkdir()
        (Path(folder) / "ZembKit" / "Fixture.cpp").write_text(
            "std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,\n"
            "                     ZembLanguage language);\n"
            "QString text(ZembLanguage language, std::string_view en, std::string_view tr);\n" + source,
            encoding="utf-8")
        return run("--list", "--root", folder)


class Joins(unittest.TestCase):
    """A value joined to a looked-up text, which the catalog cannot place or inflect."""

    def test_values_joined_to_a_looked_up_text_are_reported(self):
        cases = [
            ("a count after the lookup", 'QString f(L l, int n) { return text(l, "entries", "kayıt") + " " + n; }',
             'text ( l , "entries" , "kayıt" )'),
            ("a count before it", 'QString f(L l, QString n) { return n + QLatin1Char(' ') + text(l, "models", "model"); }',
             "n + QLatin1Char"),
            ("a variable holding the lookup",
             'std::string f(L l, bool on, std::string badge) {\n'
             '    const std::string label = zembText("VM", "Sanal Bellek", std::nullopt, l);\n'
             '    return on ? label + " ON" : badge; }', 'label + " ON"'),
            ("whole texts joined by hand, which keep the first one's direction",
             'QString f(L l, QString name) {\n    // a name, then a title\n'
             '    return name + " · " + text(l, "Version & Logs", "Sürüm & Loglar"); }', 'name + " · "'),
            ("an English value grown after its literal was chosen",
             'void f(L l, std::string n) { std::string titleEN = "Thaw Apps"; std::string titleTR = "Uyandır";\n'
             '    titleEN += n; titleTR += n; zembText(titleEN, titleTR, std::nullopt, l); }', "titleEN += n"),
        ]
        for name, source, shown in cases:
            with self.subTest(name):
                result = listing(source)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("Values joined to a looked-up text", result.stderr)
                self.assertIn(shown, result.stderr)

    def test_whole_texts_and_fixed_marks_are_no_join(self):
        for name, source in [
            ("a mark before the lookup", 'QString f(L l) { return "● " + text(l, "Shield On", "Kalkan Açık"); }'),
            ("the language's separator before the lookup",
             'std::string f(L l) { return std::string(ZembTextSeparator::parts(l)) + zembText("Skipped", "Atlandı", '
             'std::nullopt, l); }'),
            ("lines joined by line breaks",
             'std::string f(L l, std::string s) { return zembText("Line", "Satır", std::nullopt, l) + "\\n" + s; }'),
            ("whole texts composed by the kit",
             'std::string f(L l, std::string name) {\n'
             '    return zembJoined({name, zembText("Version & Logs", "Sürüm & Loglar", std::nullopt, l)}, " · ", l); }'),
            ("a template", 'QString f(L l, std::string n) { return text(l, zembTemplate("{0} entries", {n}), '
                           'zembTemplate("{0} kayıt", {n})); }'),
        ]:
            with self.subTest(name):
                result = listing(source)
                self.assertEqual(result.returncode, 0, result.stderr)


class Meanings(unittest.TestCase):
    def test_one_key_with_two_meanings_is_reported_until_each_has_its_own(self):
        two = ('void f(L l) { zembText("Clear", "Temizle", std::nullopt, l);\n'
               '              zembText("Clear", "Kaldır", std::nullopt, l); }')
        result = listing(two)
        self.assertEqual(result.returncode, 1)
        self.assertIn("One key, 'Clear', carries different texts", result.stderr)
        self.assertIn("'Clear' / 'Kaldır'", result.stderr)
        keyed = two.replace('"Kaldır", std::nullopt', '"Kaldır", "Clear (budget cap)"')
        result = listing(keyed)
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = {entry.get("key", entry["text"]) for entry in json.loads(result.stdout)["texts"]}
        self.assertEqual(texts, {"Clear", "Clear (budget cap)"})


def pack(code, strings, templates=None, **fields):
    names = {"de": ("Deutsch", "German"), "pt-BR": ("Português (Brasil)", "Portuguese (Brazil)"),
             "pt-PT": ("Português (Portugal)", "Portuguese (Portugal)"), "ar": ("العربية", "Arabic"),
             "ru": ("Русский", "Russian"), "ja": ("日本語", "Japanese"), "fa": ("فارسی", "Persian"),
             "he": ("עברית", "Hebrew")}
    document = {"code": code, "nativeName": names[code][0], "englishName": names[code][1],
                "isRTL": code in ("ar", "fa", "he"), "strings": strings, "templates": templates or {}}
    document.update(fields)
    return json.dumps(document, ensure_ascii=False)


class CatalogCheck(unittest.TestCase):
    """The check over a fixture tree whose texts are "Settings", "Quit" and "Blocked {0} of {1}"."""

    SOURCE = textwrap.dedent('''
        std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                             ZembLanguage language);
        void f(ZembLanguage l) {
            zembText("Settings", "Ayarlar", std::nullopt, l);
            zembText("Quit", "Çık", std::nullopt, l);
            zembText(zembTemplate("Blocked {0} of {1}", {a, b}), zembTemplate("{0}/{1} engellendi", {a, b}),
                     std::nullopt, l);
        }
    ''')
    GOOD = {"Settings": "Einstellungen", "Quit": "Beenden"}
    GOOD_TEMPLATES = {"Blocked {0} of {1}": "{0} von {1} blockiert"}

    def check(self, files, *flags):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "ZembKit").mkdir()
            (root / "ZembKit" / "F.cpp").write_text(self.SOURCE, encoding="utf-8")
            catalogs = root / "Localizations"
            catalogs.mkdir()
            for name, contents in files.items():
                (catalogs / name).write_text(contents, encoding="utf-8")
            return run("--check", "--root", str(root), "--catalogs", str(catalogs), *flags)

    def test_complete_catalogs_pass(self):
        result = self.check({"de.json": pack("de", self.GOOD, self.GOOD_TEMPLATES)})
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_faults_are_named(self):
        cases = [
            ("a missing text", {"de.json": pack("de", {"Settings": "Einstellungen"}, self.GOOD_TEMPLATES)},
             'de: 1 texts without a translation:\n    strings: "Quit"'),
            ("an empty translation", {"de.json": pack("de", {**self.GOOD, "Quit": ""}, self.GOOD_TEMPLATES)},
             'strings: "Quit"'),
            ("a missing template", {"de.json": pack("de", self.GOOD)}, 'templates: "Blocked {0} of {1}"'),
            ("a lost placeholder", {"de.json": pack("de", self.GOOD, {"Blocked {0} of {1}": "{0} blockiert"})},
             "has placeholders ['0'], the English text ['0', '1']"),
            ("an added placeholder", {"de.json": pack("de", {**self.GOOD, "Quit": "Beenden {0}"},
                                                      self.GOOD_TEMPLATES)},
             "has placeholders ['0'], the English text []"),
            ("invalid JSON", {"de.json": '{"code": "de",'}, "de.json: not valid JSON"),
            ("a flat map", {"de.json": json.dumps(self.GOOD)}, 'de.json: "code" is missing'),
            ("a text where a boolean belongs",
             {"de.json": pack("de", self.GOOD, self.GOOD_TEMPLATES, isRTL="no")}, '"isRTL" must be a bool'),
            ("a wrong direction", {"ar.json": pack("ar", self.GOOD, self.GOOD_TEMPLATES, isRTL=False)},
             '"isRTL" is false, not true'),
            ("an unknown language", {"xx.json": "{}"}, "xx.json: not a catalog"),
            ("English, whose texts sit at the call site", {"en.json": "{}"}, "en.json: not a catalog"),
            ("a number for a translation", {"de.json": pack("de", {**self.GOOD, "Quit": 1}, self.GOOD_TEMPLATES)},
             'strings["Quit"] is not a text'),
        ]
        for name, files, message in cases:
            with self.subTest(name):
                result = self.check(files)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)

    def test_right_to_left_lines_keep_figures_and_machine_text_readable(self):
        # Arabic and Persian draw their zero as a dot, so a middle dot beside a figure or a
        # value reads as a digit; and in a right-to-left line machine text glued to a value,
        # or a dot or colon after a right-to-left word, parts unless it stands in one
        # left-to-right isolate (U+2066 ... U+2069).
        dot, isolated = "\u00B7", "\u2066{}\u2069".format
        cases = [
            ("an Arabic dot after a value", "ar", {"Quit": "خروج"}, "{0} " + dot + " {1} محظور", "beside a figure"),
            ("a Persian dot before a figure", "fa", {"Quit": "خروج " + dot + " ۱۰"}, "{0} از {1}", "beside a figure"),
            ("the Arabic comma instead", "ar", {"Quit": "خروج"}, "{0}\u060C {1} محظور", None),
            ("a dot between words", "fa", {"Quit": "رایگان " + dot + " محلی"}, "{0} از {1}", None),
            ("Hebrew, whose figures are Latin", "he", {"Quit": "יציאה"}, "{0} " + dot + " {1} חסומים", None),
            ("a port after a word", "ar", {"Quit": "التبديل إلى :5354"}, "{0} من {1}", '":5"'),
            ("the port isolated", "he", {"Quit": "מעבר ל־" + isolated(":5354")}, "{0} מתוך {1}", None),
            ("a unit and a sign glued to a value", "he", {"Quit": "יציאה"}, "בתוך <{0}ms מתוך {1}", '"<{0}"'),
            ("the same isolated", "he", {"Quit": "יציאה"}, "בתוך " + isolated("<{0} ms") + " מתוך {1}", None),
            ("a file extension after a word", "fa", {"Quit": "برون‌بری .conf"}, "{0} از {1}", '".c"'),
            ("an address glued to a value", "ar", {"Quit": "خروج"}, "127.0.0.1:{0} من {1}", '"1:{0}"'),
            # A scheme or a path whose marks end it, at either end of the sentence or before a
            # word of it, and a path that a slash starts: drawn "//:https", "etc/resolver/".
            ("a scheme before a word", "fa", {"Quit": "نشانی https:// معتبر"}, "{0} از {1}", '"s://"'),
            ("a scheme that ends the sentence", "he", {"Quit": "מתחילה ב־https://."}, "{0} מתוך {1}", '"s://."'),
            ("a path that ends the sentence", "ar", {"Quit": "خروج"}, "{0} من {1} في etc/resolver/", '"r/"'),
            ("a path after a word", "ar", {"Quit": "تم النسخ في /etc/resolver/test"}, "{0} من {1}", '"/e"'),
            ("a path that starts the sentence", "fa", {"Quit": "/etc/resolver کپی شد"}, "{0} از {1}", '"/e"'),
            ("the scheme isolated", "ar", {"Quit": "يبدأ بـ " + isolated("https://") + "."}, "{0} من {1}", None),
            ("the path isolated", "fa", {"Quit": "برای " + isolated("/etc/resolver/test") + " کپی شد"},
             "{0} از {1}", None),
            ("a slash between two words", "ar", {"Quit": "من DHCP/التلقائي"}, "{0} من {1}", None),
            ("a slash between two words, Latin last", "fa", {"Quit": "خودکار/DHCP روی"}, "{0} از {1}", None),
            ("a path inside a Latin run", "he", {"Quit": "macOS /etc/resolver/test הועתקה"}, "{0} מתוך {1}", None),
            # A pattern's marks, an address that begins with colons and a prefix length leave
            # their names: drawn "dev.local.*", "1::", "/32" before the address.
            ("a wildcard after a word", "ar", {"Quit": "حرف بدل مثل *.dev.local"}, "{0} من {1}", '"*.d"'),
            ("an anchored pattern", "he", {"Quit": "Adblock (||tracker.example^)"}, "{0} מתוך {1}", '"||t"'),
            ("an exact pattern after a word", "fa", {"Quit": "پشتیبانی از =exact.example"}, "{0} از {1}", '"=e"'),
            ("an address of colons", "ar", {"Quit": "IPv6 (مثل ::1)"}, "{0} من {1}", '"::1"'),
            ("a network's prefix length", "he", {"Quit": "לדוגמה 10.66.66.2/32"}, "{0} מתוך {1}", '"2/3"'),
            ("the patterns and addresses isolated", "ar",
             {"Quit": "مثل " + isolated("*.dev.local") + " أو " + isolated("::1") + " أو " + isolated("10.0.0.0/8")},
             "{0} من {1}", None),
            ("an equals sign between words", "fa", {"Quit": "a=b روی"}, "{0} از {1}", None),
        ]
        for name, code, strings, template, problem in cases:
            with self.subTest(name):
                result = self.check({f"{code}.json": pack(code, {"Settings": "-", **strings},
                                                          {"Blocked {0} of {1}": template})})
                if problem is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(problem, result.stderr)

    def test_a_child_language_may_leave_texts_to_its_parent(self):
        parent = pack("pt-BR", {"Settings": "Configurações", "Quit": "Sair"}, {"Blocked {0} of {1}": "{0} de {1}"})
        child = pack("pt-PT", {"Settings": "Definições"})
        self.assertEqual(self.check({"pt-BR.json": parent, "pt-PT.json": child}).returncode, 0)
        alone = self.check({"pt-PT.json": child})
        self.assertEqual(alone.returncode, 1)
        self.assertIn('pt-PT: 2 texts without a translation', alone.stderr)

    def test_every_language_is_required_only_when_asked(self):
        files = {"de.json": pack("de", self.GOOD, self.GOOD_TEMPLATES)}
        self.assertEqual(self.check(files).returncode, 0)
        strict = self.check(files, "--all-languages")
        self.assertEqual(strict.returncode, 1)
        self.assertIn("no catalog for: ar, az, bg", strict.stderr)
        self.assertNotIn(" de,", strict.stderr)

    def test_a_desktop_entry_carries_each_catalog_languages_lines(self):
        # Its GenericName and Comment (with their Turkish) are texts of the program: the check
        # wants each catalog's translation as the entry's line for that locale, and
        # --desktop-entries writes them after the Turkish.
        entry = "[Desktop Entry]\nName=Zemb\nGenericName=Shield\nComment=Quit\nComment[tr]=Çık\nExec=zemb\n"
        translations = {"de": {**self.GOOD, "Shield": "Schutz"}, "pt-BR": {**self.GOOD, "Quit": "Sair"}}
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "ZembDNS" / "App").mkdir(parents=True)
            (root / "ZembDNS" / "App" / "F.cpp").write_text(self.SOURCE, encoding="utf-8")
            desktop = root / "ZembDNS" / "App" / "zemb.desktop"
            desktop.write_text(entry, encoding="utf-8")
            catalogs = root / "Localizations"
            catalogs.mkdir()
            for code, strings in translations.items():
                (catalogs / f"{code}.json").write_text(pack(code, strings, self.GOOD_TEMPLATES), encoding="utf-8")
            arguments = ("--root", str(root), "--catalogs", str(catalogs))
            missing = run("--check", *arguments)
            self.assertEqual(missing.returncode, 1)
            self.assertIn("zemb.desktop: Comment[de] is missing", missing.stderr)
            self.assertIn("zemb.desktop: Comment[pt_BR] is missing", missing.stderr)
            self.assertNotIn("GenericName[", missing.stderr, "a key without its Turkish is not a text")
            self.assertEqual(run("--desktop-entries", *arguments).returncode, 0)
            self.assertEqual(desktop.read_text(encoding="utf-8"),
                             "[Desktop Entry]\nName=Zemb\nGenericName=Shield\nComment=Quit\nComment[tr]=Çık\n"
                             "Comment[de]=Beenden\nComment[pt_BR]=Sair\nExec=zemb\n")
            self.assertEqual(run("--check", *arguments).returncode, 0)
            desktop.write_text(desktop.read_text(encoding="utf-8").replace("Comment[de]=Beenden", "Comment[de]=Ende"),
                               encoding="utf-8")
            self.assertIn("Comment[de] is not the catalog's", run("--check", *arguments).stderr)



class CountsAndDirections(unittest.TestCase):
    """Counts' texts hold the forms of the language's plural rules (ICU's); arrows read in the
    language's own direction."""

    SOURCE = textwrap.dedent('''
        std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                             ZembLanguage language);
        void f(ZembLanguage l, double n, std::string a, std::string b) {
            zembPlural(n, "{0} entry", "{0} entries", "{0} kayıt", l);
            zembText(zembTemplate("upstream {0} → {1}", {a, b}), zembTemplate("üst DNS {0} → {1}", {a, b}),
                     std::nullopt, l);
        }
    ''')
    KEY = "one {{0} entry} other {{0} entries}"
    ARROW = "upstream {0} → {1}"
    check = CatalogCheck.check

    def test_each_language_gives_the_forms_its_rules_need_and_arrows_its_direction(self):
        cases = [
            ("German, two forms", "de", "one {{0} Eintrag} other {{0} Einträge}", "Upstream {0} → {1}", None),
            ("Russian, four forms", "ru",
             "one {{0} запись} few {{0} записи} many {{0} записей} other {{0} записи}", "апстрим {0} → {1}", None),
            ("Japanese, one form", "ja", "other {{0} 件}", "アップストリーム {0} → {1}", None),
            ("Arabic, six forms, the arrow pointing left", "ar",
             "zero {لا مُدخلات} one {مُدخل واحد} two {مُدخلان} few {{0} مُدخلات} many {{0} مُدخلًا} other {{0} مُدخل}",
             "الخادم {0} ← {1}", None),
            ("Russian without its few and many forms", "ru", "one {{0} запись} other {{0} записи}",
             "апстрим {0} → {1}", "has the forms ['one', 'other']; Russian needs ['one', 'few', 'many', 'other']"),
            ("German with a form its rules lack", "de", "one {{0} Eintrag} few {{0} Einträge} other {{0} Einträge}",
             "Upstream {0} → {1}", "German needs ['one', 'other']"),
            ("a form without the count's notation", "de", "{0} Einträge", "Upstream {0} → {1}",
             "is not in the plural notation"),
            ("a form with a placeholder the English lacks", "de", "one {{1} Eintrag} other {{0} Einträge}",
             "Upstream {0} → {1}", 'form "one" has placeholders [\'1\']'),
            ("Persian keeping the English arrow", "fa", "one {{0} مدخل} other {{0} مدخل}", "بالادستی {0} → {1}",
             "points right, against the reading order of fa"),
            ("German turning it round", "de", "one {{0} Eintrag} other {{0} Einträge}", "Upstream {0} ← {1}",
             "points left, against the reading order of de"),
        ]
        for name, code, forms, arrow, problem in cases:
            with self.subTest(name):
                result = self.check({f"{code}.json": pack(code, {}, {self.KEY: forms, self.ARROW: arrow})})
                if problem is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(problem, result.stderr)

    def test_the_inventory_lists_a_count_under_its_key(self):
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "ZembKit").mkdir()
            (Path(folder) / "ZembKit" / "F.cpp").write_text(self.SOURCE, encoding="utf-8")
            document = json.loads(run("--list", "--root", folder).stdout)
        plural = [entry for entry in document["templates"] if "plural" in entry]
        self.assertEqual(plural, [{"text": self.KEY, "tr": "{0} kayıt", "placeholders": ["0"],
                                   "plural": {"one": "{0} entry", "other": "{0} entries"},
                                   "sources": plural[0]["sources"]}])


if __name__ == "__main__":
    unittest.main()

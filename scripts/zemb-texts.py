#!/usr/bin/env python3
"""Lists every user-visible text that passes through the bilingual text, and checks the
language catalogs against that list.

A text is found where an English and a Turkish value meet as a pair:
- the arguments of a function, lambda or constructor whose parameters come in pairs named
  en/tr, english/turkish, fooEN/fooTR, fooEn/fooTr or enFoo/trFoo (zembText and every wrapper
  around it are found this way, however they are named);
- the fields of a struct declared with such pairs, filled by a brace list or by designated
  initializers.
The English value is one string literal (adjacent literals joined), a choice between
literals (`on ? "On" : "Off"`) or a template: `zembTemplate("{0} of {1}", {a, b})`.
Any other English value that holds a literal (`name + " is missing"`) cannot be looked up in
a catalog and is reported as built at run time.

    zemb-texts.py --list            the inventory for translators, as JSON
    zemb-texts.py --check           checks every catalog present (the test runs this)
    zemb-texts.py --check --all-languages   also requires a catalog for all 35 languages
    zemb-texts.py --desktop-entries  writes each catalog's translations into the desktop entries

The texts of a desktop entry (GenericName and Comment, with their Turkish under "[tr]") are
texts of the program too: the check requires each catalog language's line in the entry.
"""

import argparse
import json
import os
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCANNED = ["ZembKit", "dns-core", "ZembDNS", "ZembDNSCLI"]
# Tests, fuzzers and the development programs (galleries, demos, probes) show nothing to users.
SKIPPED_FOLDERS = {"tests", "fuzz", "tools", "bench"}
CATALOGS = ROOT / "ZembKit" / "core" / "resources" / "Localizations"

# A catalog ships for every language below: the check of the tree's own folder fails for a
# language without one (another folder, such as a test's, only when asked).
ALL_LANGUAGES_REQUIRED = True

# code: (nativeName, englishName, isRTL, fallback parent)
LANGUAGES = {
    "ar": ("العربية", "Arabic", True, None),
    "az": ("Azərbaycanca", "Azerbaijani", False, None),
    "bg": ("Български", "Bulgarian", False, None),
    "ca": ("Català", "Catalan", False, None),
    "cs": ("Čeština", "Czech", False, None),
    "da": ("Dansk", "Danish", False, None),
    "de": ("Deutsch", "German", False, None),
    "el": ("Ελληνικά", "Greek", False, None),
    "es": ("Español", "Spanish", False, None),
    "fa": ("فارسی", "Persian", True, None),
    "fi": ("Suomi", "Finnish", False, None),
    "fr": ("Français", "French", False, None),
    "he": ("עברית", "Hebrew", True, None),
    "hi": ("हिन्दी", "Hindi", False, None),
    "hr": ("Hrvatski", "Croatian", False, None),
    "hu": ("Magyar", "Hungarian", False, None),
    "id": ("Bahasa Indonesia", "Indonesian", False, None),
    "it": ("Italiano", "Italian", False, None),
    "ja": ("日本語", "Japanese", False, None),
    "ko": ("한국어", "Korean", False, None),
    "ms": ("Bahasa Melayu", "Malay", False, None),
    "nb": ("Norsk Bokmål", "Norwegian Bokmål", False, None),
    "nl": ("Nederlands", "Dutch", False, None),
    "pl": ("Polski", "Polish", False, None),
    "pt-BR": ("Português (Brasil)", "Portuguese (Brazil)", False, None),
    "pt-PT": ("Português (Portugal)", "Portuguese (Portugal)", False, "pt-BR"),
    "ro": ("Română", "Romanian", False, None),
    "ru": ("Русский", "Russian", False, None),
    "sk": ("Slovenčina", "Slovak", False, None),
    "sv": ("Svenska", "Swedish", False, None),
    "th": ("ไทย", "Thai", False, None),
    "uk": ("Українська", "Ukrainian", False, None),
    "vi": ("Tiếng Việt", "Vietnamese", False, None),
    "zh-Hans": ("简体中文", "Chinese (Simplified)", False, None),
    "zh-Hant": ("繁體中文", "Chinese (Traditional)", False, "zh-Hans"),
}

TEMPLATE_FUNCTION = "zembTemplate"
# zembPlural(count, "{0} entry", "{0} entries", "{0} kayıt", [values,] language): a count's
# text, filed in the catalogs' "templates" under "one {…} other {…}" with one form for each
# category of the language's plural rules.
PLURAL_FUNCTION = "zembPlural"
PLURAL_CATEGORIES = ("zero", "one", "two", "few", "many", "other")


def plural_key(one, other):
    return f"one {{{one}}} other {{{other}}}"


def plural_forms(text):
    """The forms of a catalog's plural text ("one {…} few {…} other {…}") as a dict in their
    order, or None when it is no such text."""
    forms, at = {}, 0
    text = text.strip()
    while at < len(text):
        match = re.match(r"([a-z]+)\s*\{", text[at:])
        if not match or match.group(1) not in PLURAL_CATEGORIES or match.group(1) in forms:
            return None
        start = at + match.end()
        depth, end = 1, start
        while end < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            if depth > 2:
                return None
            end += 1
        if depth:
            return None
        forms[match.group(1)] = text[start:end - 1]
        at = end
        while at < len(text) and text[at].isspace():
            at += 1
    return forms if "other" in forms else None
# Templates known to start and end with a value, which the catalogs cannot find until the
# English text gains a literal at one end; their translations are listed all the same.
UNFINDABLE_TEMPLATES = {"{0} is still allowed by the allowlist entry {1}"}
PLACEHOLDER = re.compile(r"\{(\d+)\}")

# ---------------------------------------------------------------------------------------
# Reading C++

TOKEN = re.compile(
    r"""
 (?P<ws>\s+)
|(?P<comment>//[^\n]*|/\*.*?\*/)
|(?P<pp>^[ \t]*\#[^\n]*(?:\\\n[^\n]*)*)
|(?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\((?P<rawbody>.*?)\)(?P=delim)")
|(?P<str>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
|(?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
|(?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
|(?P<id>[A-Za-z_]\w*)
|(?P<op>::|->|\.\.\.|<<=|>>=|&&|\|\||[-+*/%&|^!=<>]=|.)
""",
    re.S | re.X | re.M,
)


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line

    def __repr__(self):
        return self.text


def tokens(source):
    out, line = [], 1
    for match in TOKEN.finditer(source):
        kind = "raw" if match.group("raw") else match.lastgroup
        text = match.group(0)
        if kind not in ("ws", "comment", "pp"):
            out.append(Token(kind, text, line))
        line += text.count("\n")
    return out


ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?",
           "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def literal_value(token):
    text = token.text
    if token.kind == "raw":
        match = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\((.*)\)\1"$', text, re.S)
        return match.group(2)
    body = text[text.index('"') + 1:-1]
    out, i = bytearray(), 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            digits = re.match(r"[0-9a-fA-F]+", body[i + 2:]).group(0)
            out.append(int(digits, 16) & 0xFF)
            i += 2 + len(digits)
        elif e in "uU":
            size = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + size], 16)).encode("utf-8")
            i += 2 + size
        elif e in "01234567":
            digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(int(digits, 8) & 0xFF)
            i += 1 + len(digits)
        else:
            out += ESCAPES[e].encode("utf-8")
            i += 2
    return out.decode("utf-8")


def is_literal(token):
    return token.kind in ("str", "raw")


OPEN = {"(": ")", "{": "}", "[": "]"}


def match_close(toks, start):
    """Index of the bracket closing the one at `start`."""
    depth = 0
    for i in range(start, len(toks)):
        t = toks[i].text
        if t in OPEN and toks[i].kind == "op":
            depth += 1
        elif t in (")", "}", "]") and toks[i].kind == "op":
            depth -= 1
            if depth == 0:
                return i
    return len(toks) - 1


def split_arguments(toks, open_index, close_index):
    """Top-level comma-separated pieces between two brackets, as token lists."""
    pieces, current, depth, angle = [], [], 0, 0
    for t in toks[open_index + 1:close_index]:
        if t.kind == "op" and t.text in OPEN:
            depth += 1
        elif t.kind == "op" and t.text in (")", "}", "]"):
            depth -= 1
        if depth == 0 and t.kind == "op" and t.text == ",":
            pieces.append(current)
            current = []
            continue
        current.append(t)
    if current or pieces:
        pieces.append(current)
    return pieces


# ---------------------------------------------------------------------------------------
# Which names carry bilingual pairs


def bilingual_pair(first, second):
    if (first, second) in (("en", "tr"), ("english", "turkish")):
        return True
    for en, tr in (("EN", "TR"), ("En", "Tr"), ("English", "Turkish")):
        if first.endswith(en) and second.endswith(tr) and first[: -len(en)] == second[: -len(tr)] and first[: -len(en)]:
            return True
    for en, tr in (("en", "tr"),):
        if first.startswith(en) and second.startswith(tr) and first[len(en):] == second[len(tr):] \
                and first[len(en):2 + len(en)][:1].isupper():
            return True
    return False


def name_pairs(names):
    """Positions (i, i + 1) of the bilingual pairs in a list of names."""
    return [(i, i + 1) for i in range(len(names) - 1) if names[i] and names[i + 1] and bilingual_pair(names[i], names[i + 1])]


def declared_name(piece):
    """The name a parameter or field declaration declares: the last identifier before a
    default value or initializer."""
    cut = piece
    for j, t in enumerate(piece):
        if t.kind == "op" and t.text in ("=", "{"):
            cut = piece[:j]
            break
    names = [t for t in cut if t.kind == "id"]
    if len(names) < 2 and not any(t.text in ("*", "&") for t in cut):
        return None
    return names[-1].text if names else None


class Shapes:
    """Callables and structs whose parameters or fields hold bilingual pairs."""

    def __init__(self):
        self.callables = {}  # name -> list of (parameter names)
        self.structs = {}  # name -> list of field names
        self.struct_files = {}  # name -> the file declaring it
        # of the file just read: lambdas with and without bilingual pairs, by name
        self.bilingual_here, self.plain_lambdas_here = set(), set()

    def add_callable(self, name, params):
        # a call that reads like a declaration (`zembText(titleEN, titleTR, std::nullopt, l))`)
        # passes values, not parameters: it would hide the callable's key parameter
        if "nullopt" in params:
            return
        if name_pairs(params):
            self.callables.setdefault(name, [])
            if params not in self.callables[name]:
                self.callables[name].append(params)

    def add_struct(self, name, fields, path):
        if name_pairs(fields):
            self.structs[name] = fields
            self.struct_files[name] = path


DECLARATION_FOLLOWERS = {"{", ";", "const", "->", "noexcept", "override", ":", "mutable", "final", "=", ")"}


def collect_shapes(toks, shapes, path=None):
    for i, t in enumerate(toks):
        if t.kind == "op" and t.text == "(":
            close = match_close(toks, i)
            follower = toks[close + 1].text if close + 1 < len(toks) else ";"
            if follower not in DECLARATION_FOLLOWERS:
                continue
            pieces = split_arguments(toks, i, close)
            params = [declared_name(p) for p in pieces]
            name = callable_name(toks, i)
            if not name:
                continue
            if name_pairs(params):
                shapes.add_callable(name, params)
                shapes.bilingual_here.add(name)
            elif toks[i - 1].text == "]":
                shapes.plain_lambdas_here.add(name)
        elif t.kind == "id" and t.text in ("struct", "class") and i + 2 < len(toks) and toks[i + 1].kind == "id":
            j = i + 2
            while j < len(toks) and toks[j].text not in ("{", ";"):
                j += 1
            if j >= len(toks) or toks[j].text != "{":
                continue
            close = match_close(toks, j)
            shapes.add_struct(toks[i + 1].text, struct_fields(toks, j, close), path)


def callable_name(toks, open_index):
    """The name a parameter list belongs to: a function's name, or for a lambda the
    variable or designated field it is stored in; std::function members by their name."""
    before = toks[open_index - 1] if open_index else None
    if before is None:
        return None
    if before.kind == "id":
        return before.text
    if before.text == "]":  # a lambda: auto name = [..](..)
        depth, j = 0, open_index - 1
        while j >= 0:
            if toks[j].text == "]":
                depth += 1
            elif toks[j].text == "[":
                depth -= 1
                if depth == 0:
                    break
            j -= 1
        if j >= 2 and toks[j - 1].text == "=" and toks[j - 2].kind == "id":
            return toks[j - 2].text
        return None
    if before.text == "<" or (before.kind == "id"):
        return None
    return None


def struct_fields(toks, open_index, close_index):
    fields, depth, start = [], 0, open_index + 1
    i = open_index + 1
    while i < close_index:
        t = toks[i]
        if t.kind == "op" and t.text in OPEN:
            inner = match_close(toks, i)
            if t.text == "(" or (t.text == "{" and depth == 0 and i > start and toks[i - 1].text == ")"):
                # a member function or its body: not a field
                if t.text == "{":
                    start = inner + 1
                    i = inner + 1
                    continue
            i = inner + 1
            continue
        if t.kind == "op" and t.text == ";":
            piece = toks[start:i]
            texts = [p.text for p in piece]
            if piece and "(" not in texts[: texts.index("=") if "=" in texts else len(texts)] \
                    and not {"static", "using", "friend", "enum", "typedef"} & set(texts) \
                    and not (texts and texts[-1] == ")"):
                # `std::string en, tr, key;` declares three fields
                declarators = split_arguments([Token("op", "(", 0)] + piece + [Token("op", ")", 0)], 0, len(piece) + 1)
                fields.append(declared_name(declarators[0]))
                for more in declarators[1:]:
                    names = [u.text for u in more if u.kind == "id"]
                    fields.append(names[0] if names else None)
            start = i + 1
        elif t.kind == "op" and t.text == ":" and i > start and toks[i - 1].text in ("public", "private", "protected"):
            start = i + 1
        i += 1
    return fields


# ---------------------------------------------------------------------------------------
# Finding the texts


class Inventory:
    def __init__(self):
        self.entries = {}  # (kind, catalog key) -> entry
        self.runtime_built = []  # (place, English expression)
        self.joined = []  # (place, what): a looked-up text joined to a value after the lookup
        self.unreachable = []  # (place, English expression, Turkish expression)
        self.desktop = []  # (desktop entry file, key, English value)

    def add(self, kind, text, turkish, key, place):
        if not text.strip():
            return  # a separator or a placeholder row, no text
        if not turkish.strip():
            return  # a call that only shares a name with a bilingual one: no Turkish, no text
        catalog_key = key if key is not None else text
        entry = self.entries.setdefault((kind, catalog_key), {
            "text": text, "key": key, "tr": [], "sources": [], "senses": []})
        if turkish not in entry["tr"]:
            entry["tr"].append(turkish)
        if place not in entry["sources"]:
            entry["sources"].append(place)
        # what one key means at each place: its English and Turkish
        if (text, turkish) not in [sense[:2] for sense in entry["senses"]]:
            entry["senses"].append((text, turkish, place))

    def add_plural(self, one, other, turkish, place):
        key = plural_key(one, other)
        self.add("plural", key, turkish, None, place)
        self.entries[("plural", key)].update({"one": one, "other": other})

    def meanings(self):
        """Keys that carry different texts in different places: an English text written two
        ways under one key, or one English text the Turkish reads two ways (a noun and a verb,
        a state and a label), which one catalog entry cannot translate both."""
        for (kind, key), entry in sorted(self.entries.items()):
            if len(entry["senses"]) > 1:
                yield kind, key, entry["senses"]

    def document(self, with_sources=True):
        texts, templates = [], []
        for (kind, _), entry in sorted(self.entries.items(), key=lambda item: (item[0][0], item[0][1])):
            out = {"text": entry["text"]}
            if entry["key"] is not None:
                out["key"] = entry["key"]
            # The Turkish of each place the text is used, for its sense; one catalog entry serves all.
            out["tr"] = entry["tr"][0] if len(entry["tr"]) == 1 else entry["tr"]
            if kind in ("template", "plural"):
                out["placeholders"] = sorted(set(PLACEHOLDER.findall(entry["text"])), key=int)
            if kind == "plural":
                out["plural"] = {"one": entry["one"], "other": entry["other"]}
            if with_sources:
                out["sources"] = entry["sources"]
            (texts if kind == "text" else templates).append(out)
        return {"texts": texts, "templates": templates}


def strip_wrappers(piece):
    """`std::string("x")`, `QStringLiteral("x")`, `("x")` and `"x"sv` become the literals."""
    while True:
        texts = [t.text for t in piece]
        if len(piece) >= 3 and texts[-1] == ")" and "(" in texts:
            open_index = texts.index("(")
            head = texts[:open_index]
            if head in ([], ["std", "::", "string"], ["std", "::", "string_view"], ["QStringLiteral"],
                        ["QString", "::", "fromUtf8"], ["QString", "::", "fromStdString"]) \
                    and match_close(piece, open_index) == len(piece) - 1:
                piece = piece[open_index + 1:-1]
                continue
        if len(piece) >= 2 and piece[-1].kind == "id" and piece[-1].text in ("sv", "s") and is_literal(piece[-2]):
            piece = piece[:-1]
            continue
        return piece


def literal_choices(piece):
    """The literal texts an English or Turkish value may be: one for a literal, several for
    a choice between literals; None when the value is anything else."""
    piece = strip_wrappers(piece)
    if piece and all(is_literal(t) for t in piece):
        return ["".join(literal_value(t) for t in piece)]
    # cond ? A : B, where A and B are values of this same form
    depth = 0
    for j, t in enumerate(piece):
        if t.kind == "op" and t.text in OPEN:
            depth += 1
        elif t.kind == "op" and t.text in (")", "}", "]"):
            depth -= 1
        elif depth == 0 and t.text == "?":
            colon, inner = None, 0
            for k in range(j + 1, len(piece)):
                u = piece[k]
                if u.kind == "op" and u.text in OPEN:
                    depth += 1
                elif u.kind == "op" and u.text in (")", "}", "]"):
                    depth -= 1
                elif depth == 0 and u.text == "?":
                    inner += 1
                elif depth == 0 and u.text == ":":
                    if inner == 0:
                        colon = k
                        break
                    inner -= 1
            if colon is None:
                return None
            a, b = literal_choices(piece[j + 1:colon]), literal_choices(piece[colon + 1:])
            return a + b if a is not None and b is not None else None
    return None


def template_of(piece):
    """The template of `zembTemplate("…{0}…", …)`, else None."""
    piece = strip_wrappers(piece)
    texts = [t.text for t in piece]
    if len(piece) >= 4 and texts[0] == TEMPLATE_FUNCTION and texts[1] == "(" \
            and match_close(piece, 1) == len(piece) - 1:
        arguments = split_arguments(piece, 1, len(piece) - 1)
        if arguments and arguments[0] and all(is_literal(t) for t in arguments[0]):
            return "".join(literal_value(t) for t in arguments[0])
    return None


CONVERSIONS = {"string", "string_view", "QStringLiteral", "fromUtf8", "fromStdString"}


def holds_literal(piece):
    """Whether a literal is part of the value itself, not an argument of a call inside it
    (`required(json, "titleEN")` reads a value; `"Hide " + name` builds one)."""
    calls = []
    for j, t in enumerate(piece):
        if t.kind == "op" and t.text in OPEN:
            before = piece[j - 1] if j else None
            calls.append(t.text == "(" and before is not None and (before.kind == "id" or before.text == ">")
                         and before.text not in CONVERSIONS)
        elif t.kind == "op" and t.text in (")", "}", "]"):
            if calls:
                calls.pop()
        elif is_literal(t) and not any(calls):
            return True
    return False


def record_pair(inventory, en_piece, tr_piece, key_piece, place):
    key = None
    if key_piece is not None:
        keys = literal_choices(key_piece)
        key = keys[0] if keys and len(keys) == 1 else None
    source = template_of(en_piece)
    if source is not None:
        target = template_of(tr_piece)
        if target is None:
            plain = literal_choices(tr_piece)
            target = plain[0] if plain and len(plain) == 1 else ""
        inventory.add("template", source, target, key, place)
        return
    english = literal_choices(en_piece)
    if english is not None:
        turkish = literal_choices(tr_piece) or []
        if len(turkish) != len(english):
            turkish = [""] * len(english)
        for en, tr in zip(english, turkish):
            kind = "template" if PLACEHOLDER.search(en) else "text"
            inventory.add(kind, en, tr, key if len(english) == 1 else None, place)
        return
    if holds_literal(en_piece):
        inventory.runtime_built.append((place, " ".join(t.text for t in en_piece)))


def call_name(toks, open_index):
    """The callee of a call: the identifier before "(" (a type for `Type name(...)`, whose
    variable name stands between)."""
    if open_index == 0:
        return None, None
    before = toks[open_index - 1]
    if before.kind == "id":
        second = toks[open_index - 2] if open_index >= 2 else None
        return before.text, (second.text if second is not None and second.kind == "id" else None)
    if before.text == ">":  # make_shared<T>(...), std::array<T, n>
        depth, j = 0, open_index - 1
        while j >= 0:
            if toks[j].text == ">":
                depth += 1
            elif toks[j].text == "<":
                depth -= 1
                if depth == 0:
                    break
            j -= 1
        inner = [t for t in toks[j + 1:open_index - 1] if t.kind == "id"]
        return (inner[-1].text if inner else None), None
    return None, None


def expression_bounds(toks, open_index, close_index):
    """The first and last token of a call's expression: its callee with the objects and
    scopes before it (`card.t(…)`, `ZembDNSStudioText::text(…)`), and the conversions around
    it (`QString::fromStdString(zembText(…))`)."""
    first, last = open_index - 1, close_index
    while True:
        while first >= 2 and toks[first - 1].text in (".", "->", "::") and toks[first - 2].kind == "id":
            first -= 2
        if first >= 2 and toks[first - 1].text == "(" and toks[first - 2].text in CONVERSIONS \
                and last + 1 < len(toks) and toks[last + 1].text == ")":
            first, last = first - 2, last + 1
            continue
        return first, last


def is_join(token):
    return token is not None and token.kind == "op" and token.text in ("+", "+=")


CHAIN_ENDS = {"(", ",", "=", "return", ";", "{", "}", "?", ":", "<<", "+=", "[", "&&", "||"}


def join_chain(toks, first, last):
    """The operands of the `a + b + c` expression around toks[first..last], as token lists."""
    start, depth = first, 0
    while start > 0:
        u = toks[start - 1]
        if u.kind == "op" and u.text in (")", "]", "}"):
            depth += 1
        elif u.kind == "op" and u.text in OPEN:
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and (u.text in CHAIN_ENDS or u.kind == "id" and u.text == "return"):
            break
        start -= 1
    end, depth = last, 0
    while end + 1 < len(toks):
        u = toks[end + 1]
        if u.kind == "op" and u.text in OPEN:
            depth += 1
        elif u.kind == "op" and u.text in (")", "]", "}"):
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and u.text in CHAIN_ENDS:
            break
        end += 1
    operands, current, depth = [], [], 0
    for u in toks[start:end + 1]:
        if u.kind == "op" and u.text in OPEN:
            depth += 1
        elif u.kind == "op" and u.text in (")", "]", "}"):
            depth -= 1
        if depth == 0 and u.kind == "op" and u.text == "+":
            operands.append(current)
            current = []
            continue
        current.append(u)
    operands.append(current)
    return operands


def is_fixed(operand):
    """A literal, a character or a separator constant: text the program writes itself, also a
    language's own separator (`ZembTextSeparator::parts(language)`)."""
    piece = strip_wrappers(operand)
    texts = [t.text for t in piece]
    if piece and all(is_literal(t) or t.kind == "chr" for t in piece):
        return True
    if texts[:2] == ["ZembTextSeparator", "::"]:
        return True
    return len(texts) == 4 and texts[0] in ("QLatin1Char", "QChar") and texts[1] == "(" and piece[2].kind == "chr"


def holds_words(operand):
    """A fixed piece with letters in it (" ON", "entries"): English joined to the lookup, where
    a mark or a separator ("● ", " · ") is none."""
    return any(is_literal(t) and any(c.isalpha() for c in literal_value(t)) for t in strip_wrappers(operand))


def is_line_break(operand):
    return any((is_literal(t) and "\n" in literal_value(t)) or (t.kind == "chr" and t.text == "'\\n'")
               for t in operand)


def report_joins(toks, inventory, place_of, lookups):
    """A value joined to a looked-up text (`text("entries") + " " + count`, `label + " ON"`
    where `label` holds a lookup), or an English value grown after its literal was chosen
    (`titleEN += " (" + n + ")"`): the catalog translated the literal alone, so the value
    lands where English puts it, in every language, and no catalog can inflect for it.
    Whole texts side by side (a toast's two clauses, a name and a title) are joined by
    zembJoined, which gives them the language's direction. Whole lines joined by line breaks,
    and a lookup beside literals only, are no such join."""
    held, lookup_starts, reported = set(), {first for first, _ in lookups}, set()

    def judge(first, last):
        operands = join_chain(toks, first, last)
        if len(operands) < 2 or any(is_line_break(o) for o in operands):
            return
        def is_lookup(operand):
            return bool(operand) and ((len(operand) == 1 and operand[0].text in held) or
                                      any(t is toks[f] for t in operand for f in lookup_starts))
        chain = id(operands[0][0]) if operands[0] else first
        if chain in reported:
            return
        if any((not is_fixed(o) and not is_lookup(o)) or (is_fixed(o) and holds_words(o)) for o in operands):
            reported.add(chain)
            inventory.joined.append((place_of(operands[0] or [toks[first]]),
                                     " + ".join(" ".join(t.text for t in o) for o in operands)))

    for first, last in lookups:
        before = toks[first - 1] if first else None
        after = toks[last + 1] if last + 1 < len(toks) else None
        if before is not None and before.text == "=" and first >= 2 and toks[first - 2].kind == "id" \
                and after is not None and after.text in (";", ","):
            held.add(toks[first - 2].text)  # `const QString suffixes = text(…);`
        elif before is not None and before.text in ("?", ":"):  # `name = on ? text(…) : text(…);`
            j = first - 1
            while j > 0 and toks[j].text not in ("=", ";", "{", "}"):
                j -= 1
            if toks[j].text == "=" and toks[j - 1].kind == "id":
                held.add(toks[j - 1].text)
        if is_join(before) and before.text == "+" or is_join(after) and after.text == "+":
            judge(first, last)
    for i, t in enumerate(toks):
        if t.kind != "id":
            continue
        before = toks[i - 1] if i else None
        after = toks[i + 1] if i + 1 < len(toks) else None
        if before is not None and before.text in (".", "->", "::"):
            continue
        if t.text in held and (before is not None and before.text == "+" or after is not None and after.text == "+"):
            judge(i, i)
        english = any(bilingual_pair(t.text, other) for other in ("tr", "turkish", t.text[:-2] + "TR",
                                                                   t.text[:-2] + "Tr", "tr" + t.text[2:]))
        if english and after is not None and after.text == "+=":
            inventory.joined.append((place_of([t]), " ".join(u.text for u in toks[i:i + 4])))


def scan_calls(toks, shapes, inventory, place_of, visible, hidden):
    lookups = []
    for i, t in enumerate(toks):
        if t.kind != "op" or t.text not in ("(", "{"):
            continue
        close = match_close(toks, i)
        pieces = split_arguments(toks, i, close)
        if t.text == "(" and i and toks[i - 1].text == PLURAL_FUNCTION:
            texts = [literal_choices(p) for p in pieces[1:4]] if len(pieces) >= 5 else []
            if len(texts) == 3 and all(x is not None and len(x) == 1 for x in texts):
                inventory.add_plural(texts[0][0], texts[1][0], texts[2][0], place_of(pieces[1]))
                lookups.append(expression_bounds(toks, i, close))
            continue
        if not any(holds_literal(p) or template_of(p) is not None for p in pieces):
            continue
        if t.text == "{" and designated(pieces):
            scan_designated(pieces, inventory, place_of)
            continue
        name, type_name = call_name(toks, i)
        if name in hidden:
            continue
        shapes_here, guessed = [], False
        if t.text == "(":
            for candidate in (name, type_name):
                for params in shapes.callables.get(candidate, []):
                    shapes_here.append(params)
            if not shapes_here and TEMPLATE_FUNCTION != name:
                # a constructor call through make_shared<T>(...) or T(...)
                if name in shapes.structs:
                    shapes_here.append(shapes.structs[name])
        else:
            shapes_here, guessed = brace_shapes(toks, i, name, type_name, shapes, pieces, visible)
        # Of the shapes that fit the number of values, the first that puts a text in an
        # English place (wrappers of one name may take the language first or last).
        for params in shapes_here:
            if len(pieces) > len(params) or (len(pieces) < len(params) and not defaults_allowed(params, pieces)):
                continue
            # a catalog key is an argument of a wrapper; a struct's "key" is a shortcut
            key_index = params.index("key") if "key" in params and params not in shapes.structs.values() else None
            pairs = [(a, b) for a, b in name_pairs(params)
                     if b < len(pieces) and (holds_literal(pieces[a]) or template_of(pieces[a]) is not None)]
            if guessed:
                pairs = [(a, b) for a, b in pairs
                         if literal_choices(pieces[a]) is not None and literal_choices(pieces[b]) is not None]
            if not pairs:
                continue
            for a, b in pairs:
                key_piece = pieces[key_index] if key_index is not None and key_index < len(pieces) else None
                record_pair(inventory, pieces[a], pieces[b], key_piece, place_of(pieces[a]))
            if t.text == "(" and not guessed and name not in shapes.structs:
                lookups.append(expression_bounds(toks, i, close))
            break
    report_joins(toks, inventory, place_of, lookups)


def defaults_allowed(params, pieces):
    return len(pieces) >= max(b for _, b in name_pairs(params)) + 1


def brace_shapes(toks, open_index, name, type_name, shapes, pieces, visible):
    """The struct a brace list fills, and whether it is a guess: the struct named before it
    (`Row{…}`, `Row row{…}`, `Row(…)`), or else a struct with bilingual pairs and as many
    fields as the list has values, declared in this file or a header it includes (the rows
    of `std::array<Row, n> rows = {{…}}`, `push_back({…})`, `return {…}`)."""
    candidates = []
    for candidate in (name, type_name):
        if candidate in shapes.structs:
            candidates.append(shapes.structs[candidate])
    if candidates:
        return candidates, False
    if any(t.text == ";" for piece in pieces for t in piece):
        return [], True  # a block, not a list
    return [fields for struct, fields in shapes.structs.items()
            if len(fields) == len(pieces) and shapes.struct_files[struct] in visible], True


def designated(pieces):
    return all(len(p) >= 3 and p[0].text == "." and p[1].kind == "id" and p[2].text == "=" for p in pieces if p)


def scan_designated(pieces, inventory, place_of):
    values = {p[1].text: p[3:] for p in pieces if p}
    names = list(values)
    for a, b in name_pairs(names):
        record_pair(inventory, values[names[a]], values[names[b]], None, place_of(values[names[a]]))
    # a pair written apart (.titleEN = …, .symbol = …, .titleTR = …)
    for first in names:
        for second in names:
            if first != second and bilingual_pair(first, second) and abs(names.index(first) - names.index(second)) > 1:
                record_pair(inventory, values[first], values[second], None, place_of(values[first]))


def scan_assignments(toks, inventory, place_of):
    """`titleEN = …; titleTR = …;` (or declarations `std::string detailEN = …`): a pair of
    variables or fields filled apart."""
    def value_at(i):
        if i + 1 >= len(toks) or toks[i + 1].text != "=" or toks[i].kind != "id":
            return None
        end, depth = i + 2, 0
        while end < len(toks):
            u = toks[end]
            if u.kind == "op" and u.text in OPEN:
                depth += 1
            elif u.kind == "op" and u.text in (")", "}", "]"):
                if depth == 0:
                    break
                depth -= 1
            elif depth == 0 and u.text in (";", ","):
                break
            end += 1
        return toks[i + 2:end]

    for i, t in enumerate(toks):
        value = value_at(i) if t.kind == "id" else None
        if not value or not (holds_literal(value) or template_of(value) is not None):
            continue
        for j in range(i + 1, min(len(toks), i + 400)):
            if toks[j].kind == "id" and bilingual_pair(t.text, toks[j].text):
                partner = value_at(j)
                if partner is not None:
                    record_pair(inventory, value_at(i), partner, None, place_of(value_at(i)))
                    break


def names_english(name):
    return name in ("en", "english") or name.endswith(("EN", "En", "English")) \
        or (name.startswith("en") and name[2:3].isupper())


def names_turkish(name):
    return name in ("tr", "turkish") or name.endswith(("TR", "Tr", "Turkish")) \
        or (name.startswith("tr") and name[2:3].isupper())


def declares(piece):
    """Whether a parameter list's piece declares (`const QString& en = {}`) rather than passes a value."""
    for j, t in enumerate(piece):
        if t.kind == "op" and t.text == "=":
            piece = piece[:j]
            break
    return len(piece) >= 2 and piece[-1].kind == "id" and (piece[-2].kind == "id" or piece[-2].text in ("*", "&", "&&", ">"))


def scan_unreachable(toks, shapes, inventory, place_of, hidden):
    """A bilingual call whose Turkish is written here but whose English is not: a value the
    program reads from elsewhere (`text(language, preset.badgeText(), "Kayıt Yok")`) or the two
    halves of a pair table (`titles[i].first`, `titles[i].second`), which no catalog can find
    because no English text stands beside the Turkish. The English of a
    wrapper's own parameter or of a bilingual field (`en`, `row.titleEN`) is found where it
    is filled, and is passed on."""
    for i, t in enumerate(toks):
        if t.kind != "op" or t.text != "(":
            continue
        name, type_name = call_name(toks, i)
        if name in hidden:
            continue
        candidates = [params for candidate in (name, type_name) for params in shapes.callables.get(candidate, [])]
        if not candidates:
            continue
        close = match_close(toks, i)
        pieces = split_arguments(toks, i, close)
        if any(declares(piece) for piece in pieces):
            continue  # a declaration: `Type name` in place of a value
        fitting = [params for params in candidates
                   if len(pieces) == len(params) or (len(pieces) < len(params) and defaults_allowed(params, pieces))]
        found, unread = False, None
        for params in fitting:
            for a, b in name_pairs(params):
                if b >= len(pieces):
                    continue
                english, turkish = pieces[a], pieces[b]
                if holds_literal(english) or template_of(english) is not None \
                        or any(u.kind == "id" and names_english(u.text) for u in english):
                    found = True
                    continue
                written = literal_choices(turkish) is not None or template_of(turkish) is not None \
                    or (len(turkish) == 1 and turkish[0].kind == "id" and names_turkish(turkish[0].text)) \
                    or ([u.text for u in english[-2:]] == [".", "first"] and [u.text for u in turkish[-2:]] == [".", "second"])
                if written and unread is None:
                    unread = (place_of(english), " ".join(u.text for u in english), " ".join(u.text for u in turkish))
        if unread and not found:
            inventory.unreachable.append(unread)


def source_files(root=ROOT):
    for top in SCANNED:
        for folder, folders, files in os.walk(root / top):
            folders[:] = sorted(f for f in folders if f not in SKIPPED_FOLDERS)
            for name in sorted(files):
                if name.endswith((".cpp", ".hpp", ".h")):
                    yield Path(folder) / name


# The desktop entries' keys a user reads, each with its Turkish under "[tr]". Name is the
# product's name, the same in every language.
DESKTOP_KEYS = ("GenericName", "Comment")
# A catalog's language as a desktop entry's locale (the rest: "-" becomes "_").
DESKTOP_LOCALES = {"zh-Hans": "zh_CN", "zh-Hant": "zh_TW", "pt-PT": "pt"}


def desktop_locale(code):
    return DESKTOP_LOCALES.get(code, code.replace("-", "_"))


def desktop_files(root=ROOT):
    for top in SCANNED:
        for folder, folders, files in os.walk(root / top):
            folders[:] = sorted(f for f in folders if f not in SKIPPED_FOLDERS)
            for name in sorted(files):
                if name.endswith(".desktop"):
                    yield Path(folder) / name


def desktop_main_group(text):
    """The key lines of a desktop entry's [Desktop Entry] group: (line index, key, value)."""
    lines, inside = [], False
    for index, line in enumerate(text.split("\n")):
        stripped = line.strip()
        if stripped.startswith("["):
            inside = stripped == "[Desktop Entry]"
        elif inside and "=" in stripped and not stripped.startswith("#"):
            key, value = stripped.split("=", 1)
            lines.append((index, key.strip(), value.strip()))
    return lines


def desktop_escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t").replace("\r", "\\r")


def read_desktop_entries(root, inventory):
    for path in desktop_files(root):
        relative = path.relative_to(root).as_posix()
        group = desktop_main_group(path.read_text(encoding="utf-8"))
        values = {key: (index, value) for index, key, value in group}
        for key in DESKTOP_KEYS:
            if key in values and f"{key}[tr]" in values:
                index, english = values[key]
                inventory.add("text", english, values[f"{key}[tr]"][1], None, f"{relative}:{index + 1}")
                inventory.desktop.append((path, key, english))


def catalog_translation(catalogs, code, key):
    catalog = catalogs.get(code)
    parent = catalogs.get(LANGUAGES[code][3]) if LANGUAGES[code][3] else None
    return (catalog and catalog["strings"].get(key)) or (parent and parent["strings"].get(key)) or None


def desktop_problems(inventory, catalogs):
    """Every catalog language's translation of each desktop entry text, as its own line."""
    problems = []
    for path, key, english in inventory.desktop:
        present = {k: v for _, k, v in desktop_main_group(path.read_text(encoding="utf-8"))}
        for code in sorted(catalogs):
            wanted = catalog_translation(catalogs, code, english)
            localized = f"{key}[{desktop_locale(code)}]"
            if wanted and present.get(localized) != desktop_escape(wanted):
                problems.append(f"{path.name}: {localized} is {'not the catalog' + chr(39) + 's' if localized in present else 'missing'}"
                                f" (scripts/zemb-texts.py --desktop-entries writes it)")
    return problems


def write_desktop_entries(inventory, catalogs):
    """Writes each catalog language's line after the key's Turkish, in the catalogs' order."""
    for path in sorted({path for path, _, _ in inventory.desktop}):
        lines = path.read_text(encoding="utf-8").split("\n")
        keys = {key: english for entry, key, english in inventory.desktop if entry == path}
        localized = {f"{key}[{desktop_locale(code)}]" for key in keys for code in LANGUAGES}
        out = []
        for line in lines:
            name = line.split("=", 1)[0].strip() if "=" in line else None
            if name in localized:
                continue
            out.append(line)
            for key, english in keys.items():
                if name == f"{key}[tr]":
                    for code in sorted(catalogs):
                        wanted = catalog_translation(catalogs, code, english)
                        if wanted:
                            out.append(f"{key}[{desktop_locale(code)}]={desktop_escape(wanted)}")
        path.write_text("\n".join(out), encoding="utf-8")


def build_inventory(root=ROOT):
    parsed = []
    shapes = Shapes()
    for path in source_files(root):
        toks = tokens(path.read_text(encoding="utf-8"))
        shapes.bilingual_here, shapes.plain_lambdas_here = set(), set()
        collect_shapes(toks, shapes, path.relative_to(root).as_posix())
        # a local lambda of another kind hides a wrapper of the same name
        parsed.append((path, toks, shapes.plain_lambdas_here - shapes.bilingual_here))
    inventory = Inventory()
    for path, toks, hidden in parsed:
        relative = path.relative_to(root).as_posix()
        source = path.read_text(encoding="utf-8")
        visible = {relative} | set(re.findall(r'^\s*#\s*include\s+"([^"]+)"', source, re.M))

        def place_of(piece, relative=relative):
            return f"{relative}:{piece[0].line}" if piece else relative

        scan_calls(toks, shapes, inventory, place_of, visible, hidden)
        scan_unreachable(toks, shapes, inventory, place_of, hidden)
        scan_assignments(toks, inventory, place_of)
    read_desktop_entries(root, inventory)
    return inventory


# ---------------------------------------------------------------------------------------
# Checking the catalogs


class PluralRules:
    """The plural categories of each language, from ICU's rules (the library the program
    itself asks), read through its C interface."""

    def __init__(self):
        import ctypes
        import ctypes.util
        self.ctypes = ctypes
        self.i18n = self.uc = None
        names = {"i18n": ctypes.util.find_library("icui18n"), "uc": ctypes.util.find_library("icuuc")}
        if not all(names.values()):
            raise RuntimeError("ICU (libicui18n, libicuuc) is not installed")
        self.i18n, self.uc = ctypes.CDLL(names["i18n"]), ctypes.CDLL(names["uc"])
        # ICU's functions carry its major version: uplrules_open_72
        suffix = next((f"_{v}" for v in [""] + list(range(99, 40, -1))
                       if hasattr(self.i18n, f"uplrules_open{'_' + str(v) if v else ''}")), None)
        suffix = "" if suffix == "_" else suffix
        if suffix is None:
            raise RuntimeError("ICU's plural rules were not found in " + names["i18n"])
        self.open = getattr(self.i18n, "uplrules_open" + suffix)
        self.open.restype = ctypes.c_void_p
        self.open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        self.keywords = getattr(self.i18n, "uplrules_getKeywords" + suffix)
        self.keywords.restype = ctypes.c_void_p
        self.keywords.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        self.close = getattr(self.i18n, "uplrules_close" + suffix)
        self.close.argtypes = [ctypes.c_void_p]
        self.next = getattr(self.uc, "uenum_next" + suffix)
        self.next.restype = ctypes.c_char_p
        self.next.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        self.enum_close = getattr(self.uc, "uenum_close" + suffix)
        self.enum_close.argtypes = [ctypes.c_void_p]
        self.cache = {}

    def categories(self, code):
        if code not in self.cache:
            ctypes = self.ctypes
            status = ctypes.c_int(0)
            rules = self.open(code.replace("-", "_").encode(), ctypes.byref(status))
            found = set()
            if rules and status.value <= 0:
                keywords = self.keywords(rules, ctypes.byref(status))
                length = ctypes.c_int(0)
                while keywords and status.value <= 0:
                    word = self.next(keywords, ctypes.byref(length), ctypes.byref(status))
                    if not word:
                        break
                    found.add(word.decode())
                if keywords:
                    self.enum_close(keywords)
                self.close(rules)
            found.add("other")
            self.cache[code] = [c for c in PLURAL_CATEGORIES if c in found]
        return self.cache[code]


_PLURAL_RULES = None


def plural_categories(code):
    global _PLURAL_RULES
    if _PLURAL_RULES is None:
        _PLURAL_RULES = PluralRules()
    return _PLURAL_RULES.categories(code)


ARROW_FORWARD, ARROW_BACK = "\u2192", "\u2190"


def arrow_problem(code, english, translation):
    """An arrow that, once the values are isolated, points against the language's reading
    order: a right-to-left text reads "A ← B" for the English "A → B"."""
    if ARROW_FORWARD not in english:
        return None
    wrong = ARROW_FORWARD if LANGUAGES[code][2] else ARROW_BACK
    if wrong in translation:
        return f"points {'right' if wrong == ARROW_FORWARD else 'left'}, against the reading order of {code}"
    return None

# Arabic and Persian draw their zero as a dot (٠, ۰): a middle dot beside a figure, or beside
# a value that may be or begin with one, reads as one more digit ("· ١٢" as "١٢٠"). They
# separate with their comma "،" or a dash there.
ZERO_AS_DOT = ("ar", "fa")
DOT_BESIDE_FIGURE = re.compile(r"(?:\{\d+\}|[\u0660-\u0669\u06F0-\u06F9])\s*\u00B7"
                               r"|\u00B7\s*(?:\{\d+\}|[\u0660-\u0669\u06F0-\u06F9])")
# Machine text a right-to-left translation writes itself, which the line takes apart unless it
# stands inside one left-to-right isolate (U+2066 … U+2069): a mark or a Latin unit glued to a
# value ("127.0.0.1:{0}", "{0}/en", "<{1}ms"); a dot or a colon after a right-to-left word that
# starts a file extension or a port (".mobileconfig", ":5354"), and a slash that starts a path
# at the start of the text or after a word ("/etc/resolver"); and a scheme or a path whose
# marks end it before a right-to-left word or at the end of the text ("https:// …",
# "https://."), which the line draws on the wrong side ("//:https"). A slash between two words
# ("DHCP/النظام") is the sentence's own and reads as it is. The marks of a pattern or an
# address glued to its name likewise go to the other end unless isolated.
RIGHT_TO_LEFT_LETTER = "\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF"
MACHINE_TEXT = (
    re.compile(r"[0-9A-Za-z<>][.:/]?\{\d+\}|\{\d+\}[.:/]?[0-9A-Za-z]"),
    re.compile(r"(?<=[\u0590-\u08FF])[\s\u05BE]*[(`]?[.:][0-9A-Za-z]"),
    re.compile(r"(?:^[\s\u200F]*|(?<=[" + RIGHT_TO_LEFT_LETTER + r"])[\s\u05BE]+)[(`]?/[0-9A-Za-z]"),
    re.compile(r"[0-9A-Za-z][.:]*/[/.:]*(?=[\s\u05BE]+[" + RIGHT_TO_LEFT_LETTER + r"]"
               r"|[)\]}\u00BB\"'.,\u060C\u061B!?\u061F]*\s*$)"),
    # A pattern's marks around a name ("*.dev.local", "||tracker.example^", "=exact.example"),
    # an IPv6 address that begins with colons ("::1"), and a network's prefix length
    # ("10.66.66.2/32").
    re.compile(r"(?:\*\.|\|\||@@|(?<![0-9A-Za-z])=)[0-9A-Za-z]|[0-9A-Za-z]\^|(?<![0-9A-Za-z:])::[0-9A-Fa-f]*"
               r"|[0-9]/[0-9]"),
)


def right_to_left_problems(code, translation):
    """Figures and machine text that a right-to-left line draws in the wrong order or reads
    wrongly (none for a left-to-right language)."""
    if not LANGUAGES[code][2]:
        return []
    problems = []
    if code in ZERO_AS_DOT and DOT_BESIDE_FIGURE.search(translation):
        problems.append(f"has \"\u00B7\" beside a figure or a value, where {code} reads it as a digit "
                        f"(write \"\u060C\" or a dash)")
    outside = re.sub("\u2066[^\u2069]*\u2069", "", translation)
    for pattern in MACHINE_TEXT:
        found = pattern.search(outside)
        if found:
            problems.append(f"writes the machine text \"{found.group(0).strip()}\" outside a left-to-right isolate "
                            f"(U+2066 \u2026 U+2069)")
    return problems


PACK_FIELDS = {"code": str, "nativeName": str, "englishName": str, "isRTL": bool, "strings": dict, "templates": dict}


def read_catalog(path, problems):
    try:
        document = json.loads(path.read_text(encoding="utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        problems.append(f"{path.name}: not valid JSON: {error}")
        return None
    if not isinstance(document, dict):
        problems.append(f"{path.name}: not a JSON object")
        return None
    code = path.name[: -len(".json")]
    wrong = False
    for field, kind in PACK_FIELDS.items():
        if field not in document:
            problems.append(f"{path.name}: \"{field}\" is missing")
            wrong = True
        elif not isinstance(document[field], kind):
            problems.append(f"{path.name}: \"{field}\" must be a {kind.__name__}")
            wrong = True
    for field in document:
        if field not in PACK_FIELDS:
            problems.append(f"{path.name}: unknown field \"{field}\"")
            wrong = True
    if wrong:
        return None
    for field in ("strings", "templates"):
        for source, target in document[field].items():
            if not isinstance(target, str):
                problems.append(f"{path.name}: {field}[{json.dumps(source, ensure_ascii=False)}] is not a text")
                wrong = True
    native, english, rtl, _ = LANGUAGES[code]
    expected = {"code": code, "nativeName": native, "englishName": english, "isRTL": rtl}
    for field, value in expected.items():
        if document[field] != value:
            problems.append(f"{path.name}: \"{field}\" is {json.dumps(document[field], ensure_ascii=False)}, "
                            f"not {json.dumps(value, ensure_ascii=False)}")
            wrong = True
    return None if wrong else document


def placeholders(text):
    return set(PLACEHOLDER.findall(text))


def check_plural(code, shown, entry, translation):
    """A count's text holds one form for each category of the language's rules and no other,
    each form with no placeholder the English lacks, the "other" form with all of them."""
    forms = plural_forms(translation)
    if forms is None:
        return [f"{code}: templates[{shown}] is not in the plural notation (\"one {{…}} other {{…}}\")"]
    problems = []
    needed = plural_categories(code)
    if set(forms) != set(needed):
        problems.append(f"{code}: templates[{shown}] has the forms {sorted(forms, key=PLURAL_CATEGORIES.index)}; "
                        f"{LANGUAGES[code][1]} needs {needed}")
    english = placeholders(entry["text"])
    for category, form in forms.items():
        if not placeholders(form) <= english or (category == "other" and placeholders(form) != english):
            problems.append(f"{code}: templates[{shown}] form \"{category}\" has placeholders "
                            f"{sorted(placeholders(form), key=int)}, the English text {sorted(english, key=int)}")
    return problems


def check_catalogs(inventory, folder, all_languages):
    problems, notes = [], []
    catalogs = {}
    for path in sorted(folder.glob("*")):
        name = path.name
        if name == "README.md" or path.is_dir() or name.startswith("."):
            continue
        if name.endswith(".json.lzfse"):
            problems.append(f"{name}: catalogs ship as plain JSON, which this check can read")
            continue
        code = name[: -len(".json")] if name.endswith(".json") else None
        if code not in LANGUAGES:
            problems.append(f"{name}: not a catalog of one of the {len(LANGUAGES)} catalog languages")
            continue
        document = read_catalog(path, problems)
        if document is not None:
            catalogs[code] = document
    if all_languages:
        absent = [code for code in LANGUAGES if not (folder / f"{code}.json").exists()]
        if absent:
            problems.append("no catalog for: " + ", ".join(absent))

    document = inventory.document(with_sources=False)
    for code, catalog in catalogs.items():
        parent = catalogs.get(LANGUAGES[code][3]) if LANGUAGES[code][3] else None
        missing = []
        for section, entries in (("strings", document["texts"]), ("templates", document["templates"])):
            expected = set()
            for entry in entries:
                key = entry.get("key", entry["text"])
                expected.add(key)
                served = catalog[section].get(key) or (parent and parent[section].get(key))
                if not served:
                    missing.append(f"{section}: {json.dumps(key, ensure_ascii=False)}")
                    continue
                translation = catalog[section].get(key)
                shown = json.dumps(key, ensure_ascii=False)
                for text in (plural_forms(translation).values() if translation and "plural" in entry
                             and plural_forms(translation) else [translation] if translation else []):
                    problem = arrow_problem(code, entry["text"], text)
                    if problem:
                        problems.append(f"{code}: {section}[{shown}] {problem}")
                    problems += [f"{code}: {section}[{shown}] {problem}"
                                 for problem in right_to_left_problems(code, text)]
                if "plural" in entry:
                    if translation:
                        problems.extend(check_plural(code, shown, entry, translation))
                    continue
                if translation and placeholders(translation) != placeholders(entry["text"]):
                    problems.append(
                        f"{code}: {section}[{json.dumps(key, ensure_ascii=False)}] has placeholders "
                        f"{sorted(placeholders(translation), key=int)}, the English text "
                        f"{sorted(placeholders(entry['text']), key=int)}")
            stale = sorted(set(catalog[section]) - expected)
            for key in stale:
                notes.append(f"{code}: {section}[{json.dumps(key, ensure_ascii=False)}] is no text of the program")
        if missing:
            problems.append(f"{code}: {len(missing)} texts without a translation:\n    " + "\n    ".join(missing))
    problems += desktop_problems(inventory, catalogs)
    return problems, notes


# ---------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the inventory as JSON")
    parser.add_argument("--output", type=Path, help="write the inventory to this file instead")
    parser.add_argument("--check", action="store_true", help="check the catalogs against the inventory")
    parser.add_argument("--catalogs", type=Path, default=CATALOGS, help="the catalog folder to check")
    parser.add_argument("--all-languages", action="store_true", help="require a catalog for every language")
    parser.add_argument("--root", type=Path, default=ROOT, help="the source tree to read")
    parser.add_argument("--desktop-entries", action="store_true",
                        help="write every catalog language's lines into the desktop entries")
    arguments = parser.parse_args()
    if not (arguments.list or arguments.output or arguments.check or arguments.desktop_entries):
        parser.error("say --list, --output FILE, --check or --desktop-entries")

    inventory = build_inventory(arguments.root)
    if arguments.desktop_entries:
        unread = []
        catalogs = {path.name[: -len(".json")]: read_catalog(path, unread)
                    for path in sorted(arguments.catalogs.glob("*.json")) if path.name[: -len(".json")] in LANGUAGES}
        write_desktop_entries(inventory, {code: catalog for code, catalog in catalogs.items() if catalog})
    status = 0
    if inventory.runtime_built:
        status = 1
        print("Texts built at run time, which no catalog can translate (use zembTemplate):", file=sys.stderr)
        for place, expression in inventory.runtime_built:
            print(f"  {place}: {expression}", file=sys.stderr)
    if inventory.joined:
        status = 1
        print("Values joined to a looked-up text, which no catalog can place or inflect (make the whole "
              "text a zembTemplate or zembPlural; whole texts side by side go through zembJoined):",
              file=sys.stderr)
        for place, expression in inventory.joined:
            print(f"  {place}: {expression}", file=sys.stderr)
    for kind, key, senses in inventory.meanings():
        status = 1
        print(f"One key, {key!r}, carries different texts (give each meaning a key of its own, "
              f"zembText's key argument):", file=sys.stderr)
        for english, turkish, place in senses:
            print(f"  {place}: {english!r} / {turkish!r}", file=sys.stderr)
    if inventory.unreachable:
        status = 1
        print("Texts whose Turkish is written at the call but whose English is not, which no catalog can find "
              "(write the English beside it):", file=sys.stderr)
        for place, english, turkish in inventory.unreachable:
            print(f"  {place}: {english} / {turkish}", file=sys.stderr)
    # A catalog files a template under its first or last literal of two characters or more;
    # a template with neither is never found.
    for entry in inventory.document()["templates"]:
        if "plural" in entry:
            continue  # found by its key, never by its English text
        # The lookup reads an English template's placeholders as {0}, {1}, … in that order,
        # each once: a value shown twice takes two numbers.
        numbers = [int(n) for n in PLACEHOLDER.findall(entry["text"])]
        if numbers != list(range(len(numbers))):
            status = 1
            print(f"A template whose placeholders are not {{0}}, {{1}}, … in order, each once, which the "
                  f"lookup cannot match: {entry['text']!r} at {entry['sources'][0]}", file=sys.stderr)
        literals = re.split(r"\{\d+\}", entry["text"])
        if len(literals[0]) < 2 and len(literals[-1]) < 2 and entry["text"] not in UNFINDABLE_TEMPLATES:
            status = 1
            print(f"A template no catalog can find (its text before the first and after the last placeholder "
                  f"are both shorter than two characters): {entry['text']!r} at {entry['sources'][0]}",
                  file=sys.stderr)
    if arguments.list or arguments.output:
        text = json.dumps(inventory.document(), ensure_ascii=False, indent=1) + "\n"
        if arguments.output:
            arguments.output.write_text(text, encoding="utf-8")
        else:
            sys.stdout.write(text)
    if arguments.check:
        problems, notes = check_catalogs(inventory, arguments.catalogs,
                                         arguments.all_languages or (ALL_LANGUAGES_REQUIRED and arguments.catalogs.resolve() == CATALOGS.resolve()))
        for note in notes:
            print("note: " + note, file=sys.stderr)
        for problem in problems:
            print(problem, file=sys.stderr)
        if problems:
            status = 1
        document = inventory.document(with_sources=False)
        print(f"{len(document['texts'])} texts and {len(document['templates'])} templates; "
              f"{len(list(arguments.catalogs.glob('*.json')))} catalogs checked", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())

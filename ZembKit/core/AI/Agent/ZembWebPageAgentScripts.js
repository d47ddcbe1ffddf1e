// The page scripts of ZembWebPageAgentBridge. Each script the bridge builds is one
// expression: "(function() {", its constants (MAX_NODES, TARGET, …), the "helpers" section,
// its own section, a return of JSON.stringify of the section's function, "})();" (the
// "root" section alone is a function the host calls with a closed shadow root as `this`).
// A line "// @section NAME" starts a section; everything before the first one (this
// comment) is left out. The file is embedded into the kit at build time.

// @section helpers
function normalizeRef(target) {
  return /^@\d+$/.test(target) ? '@e' + target.slice(1) : target;
}

// The byte order mark is no space between words (JavaScript's \s holds it): it is one of the
// invisible characters the masker reads past.
function collapse(text) {
  return String(text || '').replace(/[^\S\uFEFF]+/g, ' ').trim();
}

function clean(text, limit) {
  const collapsed = collapse(text);
  return collapsed.length > limit ? collapsed.slice(0, limit) + '…' : collapsed;
}

function findByText(needle) {
  let best = null;
  let bestText = '';
  const candidates = document.querySelectorAll('a, button, [role="button"], [role="listitem"], [role="row"], span, div');
  for (const candidate of candidates) {
    const text = collapse(candidate.innerText || candidate.getAttribute('aria-label') || '').toLowerCase();
    if (!text) continue;
    if (text === needle) return candidate;
    if (text.includes(needle) && (best === null || text.length < bestText.length)) {
      best = candidate;
      bestText = collapse(candidate.innerText || '');
    }
  }
  return best;
}

function findEl(target) {
  if (!target) return null;
  const ref = normalizeRef(target);
  const map = window.__zembRefMap;
  if (ref.startsWith('@') && map && map.has(ref)) {
    const element = map.get(ref);
    return element && element.isConnected ? element : null;
  }
  if (target.toLowerCase().startsWith('text=')) {
    return findByText(target.slice(5).trim().toLowerCase());
  }
  try {
    return document.querySelector(target);
  } catch (error) {
    return null;
  }
}

function isVisible(element) {
  if (!element.getClientRects || element.getClientRects().length === 0) return false;
  const style = window.getComputedStyle(element);
  if (!style) return false;
  if (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0') return false;
  const rect = element.getBoundingClientRect();
  return rect.width > 1 && rect.height > 1;
}

// Shadow roots the host handed over to the window of a document (a page script cannot find
// closed ones; the host can): those whose host is still in that document.
function hostGivenRoots(doc) {
  let given = [];
  try {
    const view = doc.defaultView;
    given = view && Array.isArray(view.__zembHostGivenRoots) ? view.__zembHostGivenRoots : [];
  } catch (error) {
    given = [];
  }
  return given.filter((root) => root && root.host && root.host.isConnected && root.host.ownerDocument === doc);
}

// What a read looks through for secret fields and text drawn hidden, however many there are:
// `all`, this document and every shadow root in it, roots inside roots too, then each
// same-origin frame's document with its roots (frames in frames too), a frame's text being the
// page's as much as the top's; and `first`, the roots the snapshot lists elements from: the
// document and its roots as far as the list first holds 40.
function readableRoots() {
  const documents = [document];
  const all = [];
  let first = null;
  for (let at = 0; at < documents.length; at++) {
    const doc = documents[at];
    const roots = [doc].concat(hostGivenRoots(doc));
    const known = new Set(roots);
    for (let index = 0; index < roots.length; index++) {
      if (doc === document && first === null && roots.length >= 40) first = roots.slice();
      let elements = [];
      try {
        elements = roots[index].querySelectorAll('*');
      } catch (error) {
        continue;  // a root that cannot be queried adds nothing
      }
      for (const element of elements) {
        const root = element.shadowRoot;
        if (root && !known.has(root)) {
          known.add(root);
          roots.push(root);
        }
        if (element.localName !== 'iframe' && element.localName !== 'frame') continue;
        let inner = null;
        try {
          inner = element.contentDocument;  // null, or a throw, for another origin's
        } catch (error) {
          inner = null;
        }
        if (inner && !documents.includes(inner)) documents.push(inner);
      }
    }
    if (first === null) first = roots.slice();
    all.push(...roots);
  }
  return { all: all, first: first };
}

function collectDeepRoots(readable) {
  return (readable || readableRoots()).first;
}

// The highlight ring is the agent's own mark, not the page's text: hidden while the text
// is read (nothing is drawn in between, the script runs to its end first).
function textLines(element) {
  const ring = document.getElementById('__zembAgentHighlightRing');
  const display = ring ? ring.style.display : '';
  if (ring) ring.style.display = 'none';
  let text = '';
  try {
    text = element ? String(element.innerText || '') : '';
  } finally {
    if (ring) ring.style.display = display;
  }
  const lines = splitLines(text);
  if (element) withoutMaskedOptions(lines, element);
  return lines;
}

// The page text's lines masked, but for the lines of an editable box the agent filled that
// still shows just what it typed: the box's run of lines, when the page shows that run once
// (a page that shows it again elsewhere has every copy masked: which one is the box would be a
// guess, and a wrong guess would show the page's copy of a secret).
function maskedLines(lines, mask) {
  const kept = new Set();
  const state = pageState();
  for (const field of state.filledBoxes) {
    if (!field.isConnected || field.ownerDocument !== document) continue;
    const text = String(field.innerText || '');
    if (normalForm(text) !== normalForm(state.fills.get(field))) continue;
    const own = splitLines(text);
    const starts = [];
    for (let start = 0; own.length > 0 && start + own.length <= lines.length; start++) {
      if (own.every((line, index) => lines[start + index] === line)) starts.push(start);
    }
    if (starts.length !== 1) continue;
    for (let index = 0; index < own.length; index++) kept.add(starts[0] + index);
  }
  return lines.map((line, index) => (kept.has(index) ? line : mask(line)));
}

function splitLines(text) {
  return text.split(/[\r\n]+/).map(collapse).filter((line) => line.length > 0);
}

// The page's text lists a select's options, the chosen one among them: a masked select's
// options leave it, the first run of lines that equals them (a run the page also shows
// elsewhere tells nothing new wherever it is cut).
function withoutMaskedOptions(lines, element) {
  for (const select of element.querySelectorAll('select')) {
    if (!isSecretField(select)) continue;
    const options = splitLines(String(select.innerText || ''));
    if (options.length === 0) continue;
    for (let start = 0; start + options.length <= lines.length; start++) {
      if (options.every((option, index) => lines[start + index] === option)) {
        lines.splice(start, options.length);
        break;
      }
    }
  }
}

// The kit's memory of the page's secrets: one object for the same-origin windows of the page
// (its frames, the popups it opened and their opener), so that a value typed in one of them is
// masked in all. The first window that needs it makes it; related windows take the same object.
// It holds fields that are secrets for good (a snapshot or the watcher saw them as passwords,
// or they took over a secret value), the values secret fields have held, what the secret fields
// still in the page hold now (a bounded few; a field that leaves gives its values over), and
// what the agent filled into each field. No `instanceof` on it: it may come from another
// window's globals.
const STATE_KIND = 'zemb-page-secrets-2';

// Parents up to the top, then the top's opener and its parents, and so on.
function relatedWindows() {
  const windows = [];
  let current = window;
  for (let step = 0; step < 32; step++) {
    let next = null;
    try {
      next = current.parent !== current ? current.parent : current.opener;
    } catch (error) {
      next = null;
    }
    if (!next || windows.includes(next)) break;
    windows.push(next);
    current = next;
  }
  return windows;
}

function pageState() {
  const own = window.__zembPageState;
  if (own && own.kind === STATE_KIND) return own;
  let state = null;
  let home = window;
  for (const other of relatedWindows()) {
    try {
      const found = other.__zembPageState;  // throws when the window is of another origin
      if (found && found.kind === STATE_KIND) {
        state = found;
        break;
      }
      if (other.document) home = other;
    } catch (error) {
      // Another origin shares nothing.
    }
  }
  if (!state) {
    state = { kind: STATE_KIND, version: 0, secretFields: new WeakSet(), values: new Set(), held: new Map(),
      fills: new WeakMap(), fillValues: [], filledBoxes: [], patterns: new Map() };
    if (home !== window) home.__zembPageState = state;
  }
  window.__zembPageState = state;
  return state;
}

// Values shorter than this would mask common words and figures.
const SHORTEST_SECRET = 4;
// Bounds, so a page that churns values or fields cannot make every read slow.
const MOST_SECRETS = 1000;
const MOST_HELD = 64;

function rememberSecretValue(value) {
  const text = String(value || '');
  if (text.length < SHORTEST_SECRET) return;
  const state = pageState();
  if (state.values.has(text)) return;
  state.values.add(text);
  if (state.values.size > MOST_SECRETS) state.values.delete(state.values.values().next().value);
  state.version++;
}

// A secret field's value changed (typed, set by a script, seen by a read). Every value it held
// is kept for good, but not the letters on the way to one: typing on (the new value extends
// the longest of the run) or back (a prefix of it) stays one value, anything else ends it.
function noteFieldValue(field, value) {
  const text = String(value || '');
  const state = pageState();
  const held = state.held.get(field);
  if (!held) {
    state.held.set(field, { longest: text, now: text });
    // The field longest unseen gives its values over to the bounded set.
    if (state.held.size > MOST_HELD) releaseField(state.held.keys().next().value);
  } else {
    if (held.now === text) return;
    if (text.startsWith(held.longest)) {
      held.longest = text;
    } else if (!(text && held.longest.startsWith(text))) {
      rememberSecretValue(held.longest);
      held.longest = text;
    }
    held.now = text;
  }
  state.version++;
}

// A field no longer followed: what it held stays a secret value, the field itself goes.
function releaseField(field) {
  const state = pageState();
  const held = state.held.get(field);
  if (!held) return;
  state.held.delete(field);
  rememberSecretValue(held.longest);
  rememberSecretValue(held.now);
  state.version++;
}

function releaseFieldsBelow(node) {
  const state = pageState();
  if (state.held.size === 0 || !node || node.isConnected) return;
  if (state.held.has(node)) releaseField(node);
  if (typeof node.querySelectorAll !== 'function' || !node.firstElementChild) return;
  for (const element of node.querySelectorAll('input, textarea, [contenteditable]')) {
    if (state.held.has(element) && !element.isConnected) releaseField(element);
  }
}

// What the agent typed into a field: there, and only there, it is shown as typed (as the page
// writes it, in whatever case); everywhere else it is masked like a secret.
const MOST_FILLED = 64;

function noteAgentFill(element, value) {
  const state = pageState();
  const text = String(value || '');
  state.fills.set(element, text);
  if (!Array.isArray(state.fillValues)) state.fillValues = [];
  if (!state.fillValues.includes(text)) {
    state.fillValues.push(text);
    if (state.fillValues.length > MOST_FILLED) state.fillValues.shift();
  }
  if (element.isContentEditable && !state.filledBoxes.includes(element)) {
    state.filledBoxes.push(element);
    if (state.filledBoxes.length > MOST_FILLED) state.filledBoxes.shift();
  }
  state.version++;
}

// The value of a form control that is a secret now, and what its chosen options show, kept for
// good; a plain control that holds a remembered secret (a "show" that put a text field in the
// password's place) becomes a secret field itself, so the letters corrected in it stay masked.
function noteSecretField(element) {
  if (!element || element.nodeType !== Node.ELEMENT_NODE) return;
  if (!isSecretField(element)) {
    takeOverSecret(element);
    return;
  }
  rememberSecretValue(element.value);
  if (element.localName === 'select') {
    for (const option of element.selectedOptions || []) rememberSecretValue(option.text);
  }
}

function takeOverSecret(element) {
  const tag = element.localName;
  if (tag !== 'input' && tag !== 'textarea') return;
  const value = String(element.value || '');
  if (value.length < SHORTEST_SECRET) return;
  // What the agent filled in, here or anywhere, is its own text, never a secret the field took
  // over; anything else the masker masks is, fills included, so a copy of a fill is taken over
  // or not the same whether or not the fill is a secret.
  const normal = normalForm(value);
  if ((pageState().fillValues || []).some((fill) => normalForm(fill) === normal)) return;
  if (secretMasker()(value) === value) return;
  pageState().secretFields.add(element);
  noteFieldValue(element, value);
}

function noteSecretFieldsBelow(node) {
  if (!node) return;
  noteSecretField(node);
  // A node without elements below it (a field, a text) has nothing more to look through.
  if (typeof node.querySelectorAll !== 'function' || !node.firstElementChild) return;
  for (const element of node.querySelectorAll('input, textarea, select')) noteSecretField(element);
}

// The forms in which a value may show up as text: collapsed and line by line (the way labels
// and page text are read).
function textForms(value) {
  const text = String(value || '');
  return [collapse(text)].concat(splitLines(text));
}

// Every remembered value and every text read is matched in one normal form, so that a new
// spelling needs no rule of its own: compatibility forms read as their plain letters (full-width
// letters, ligatures), case folded fully (ß is ss, final sigma is sigma, the Turkish dotted
// capital and dotless small i are i), marks left out (an accent decomposed or composed, or
// dropped by a style that upper-cases Greek), format characters left out (zero-width spaces and
// joiners, the word joiner, the soft hyphen, the byte order mark, direction marks), and every
// run of white space one space. Each unit of the normal form knows the characters of the text
// it came from, so a match masks the text as it was written.
const FOLDS = new Map();

function foldedCharacter(character) {
  let folded = FOLDS.get(character);
  if (folded === undefined) {
    folded = /^\s$/.test(character) && character !== '\uFEFF' ? ' '
      : character.normalize('NFKD').toUpperCase().toLowerCase().normalize('NFKD').replace(/[\p{M}\p{Cf}]/gu, '')
        .replace(/\s+/g, ' ');
    if (FOLDS.size < 8192) FOLDS.set(character, folded);
  }
  return folded;
}

const PLAIN_TEXT = /^[\x20-\x7e]*$/;

// { text, from, to }: the normal form, and for each of its units the start and the end of the
// characters it came from (null when they are the same positions).
function normalText(text) {
  if (PLAIN_TEXT.test(text) && !text.includes('  ')) return { text: text.toLowerCase(), from: null, to: null };
  let normal = '';
  const from = [];
  const to = [];
  for (let index = 0; index < text.length;) {
    const code = text.codePointAt(index);
    const width = code > 0xffff ? 2 : 1;
    let folded;
    if (code < 0x80) {
      folded = code >= 0x41 && code <= 0x5a ? String.fromCharCode(code + 32) : (/\s/.test(text[index]) ? ' ' : text[index]);
    } else {
      folded = foldedCharacter(text.slice(index, index + width));
    }
    for (const unit of folded) {
      if (unit === ' ' && normal.endsWith(' ')) continue;
      normal += unit;
      for (let part = 0; part < unit.length; part++) {
        from.push(index);
        to.push(index + width);
      }
    }
    index += width;
  }
  return { text: normal, from: from, to: to };
}

function normalForm(text) {
  return normalText(collapse(text)).text.trim();
}

// A word of a URL or of a form's data read as its escapes say: percent escapes decoded again and
// again until nothing changes (a URL inside a URL), as UTF-8 where a run of bytes is UTF-8 and
// otherwise byte by byte as windows-1252 (what legacy escape() and a windows-1252 form write;
// its Latin-1 letters), %uXXXX as escape() writes it; once with "+" kept and once with "+" as a
// space. Each reading keeps, for each unit, where in the word it came from.
const ESCAPE_RUN = /(?:%[0-9A-Fa-f]{2}|%u[0-9A-Fa-f]{4})+/g;
const MOST_DECODINGS = 8;
const WINDOWS_1252 = [0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152,
  0x8d, 0x17d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153,
  0x9d, 0x17e, 0x178];

// The length of the UTF-8 sequence starting at `index`, 0 when it is none (a lone byte, a
// truncated or overlong sequence, a surrogate, beyond U+10FFFF).
function utf8Length(bytes, index) {
  const lead = bytes[index];
  if (lead < 0x80) return 1;
  const length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
  if (length === 0 || index + length > bytes.length) return 0;
  for (let next = 1; next < length; next++) if ((bytes[index + next] & 0xc0) !== 0x80) return 0;
  const second = bytes[index + 1];
  if ((lead === 0xe0 && second < 0xa0) || (lead === 0xed && second >= 0xa0)) return 0;
  if ((lead === 0xf0 && second < 0x90) || (lead === 0xf4 && second >= 0x90)) return 0;
  return length;
}

function decodedBytes(bytes) {
  const characters = [];
  for (let index = 0; index < bytes.length;) {
    const length = utf8Length(bytes, index);
    let code;
    if (length === 0) {
      code = bytes[index] >= 0x80 && bytes[index] < 0xa0 ? WINDOWS_1252[bytes[index] - 0x80] : bytes[index];
    } else if (length === 1) {
      code = bytes[index];
    } else {
      code = bytes[index] & (0xff >> (length + 1));
      for (let next = 1; next < length; next++) code = (code << 6) | (bytes[index + next] & 0x3f);
    }
    characters.push({ text: String.fromCodePoint(code), first: index, last: index + Math.max(length, 1) - 1 });
    index += Math.max(length, 1);
  }
  return characters;
}

function decodedOnce(reading, plusAsSpace) {
  const { text, from, to } = reading;
  let decoded = '';
  const decodedFrom = [];
  const decodedTo = [];
  const add = (unitText, start, end) => {
    for (let unit = 0; unit < unitText.length; unit++) {
      decoded += unitText[unit];
      decodedFrom.push(from[start]);
      decodedTo.push(to[end - 1]);
    }
  };
  let changed = false;
  const copy = (start, end) => {
    for (let index = start; index < end; index++) {
      if (plusAsSpace && text[index] === '+') {
        add(' ', index, index + 1);
        changed = true;
      } else {
        add(text[index], index, index + 1);
      }
    }
  };
  let done = 0;
  for (const run of text.matchAll(ESCAPE_RUN)) {
    copy(done, run.index);
    // The run's escapes: bytes, and %uXXXX units, each with where it starts and ends.
    const tokens = run[0].match(/%u[0-9A-Fa-f]{4}|%[0-9A-Fa-f]{2}/g);
    let position = run.index;
    let bytes = [];
    let starts = [];
    const flush = () => {
      for (const character of decodedBytes(bytes)) add(character.text, starts[character.first], starts[character.last] + 3);
      bytes = [];
      starts = [];
    };
    for (const token of tokens) {
      if (token.length === 6) {
        flush();
        add(String.fromCharCode(parseInt(token.slice(2), 16)), position, position + 6);
      } else {
        bytes.push(parseInt(token.slice(1), 16));
        starts.push(position);
      }
      position += token.length;
    }
    flush();
    changed = true;
    done = run.index + run[0].length;
  }
  copy(done, text.length);
  return changed ? { text: decoded, from: decodedFrom, to: decodedTo } : null;
}

function decodedReadings(word) {
  const readings = [];
  for (const plusAsSpace of [false, true]) {
    let reading = { text: word, from: [], to: [] };
    for (let index = 0; index < word.length; index++) {
      reading.from.push(index);
      reading.to.push(index + 1);
    }
    let changed = false;
    for (let round = 0; round < MOST_DECODINGS; round++) {
      const next = decodedOnce(reading, plusAsSpace);
      if (!next || next.text === reading.text) break;
      reading = next;
      changed = true;
    }
    if (changed && !readings.some((known) => known.text === reading.text)) readings.push(reading);
  }
  return readings;
}

// A value's normal forms: as written, and as each of its readings once decoded (a value with
// an escape or a "+" in it may reach a URL decoded or escaped again).
function valueForms(value) {
  const forms = new Set();
  for (const form of textForms(value)) {
    for (const text of [form].concat(/[%+]/.test(form) ? decodedReadings(form).map((reading) => reading.text) : [])) {
      const normal = normalForm(text);
      if (normal.length >= SHORTEST_SECRET) forms.add(normal);
    }
  }
  return forms;
}

const KEY_LENGTH = 3;
const MOST_IN_ONE_PATTERN = 64;

// A value's patterns, each with the key it is indexed by (its first letters in normal form),
// kept with the record so that a new value does not make every other again.
function patternsOf(value, cache) {
  const known = cache.get(value);
  if (known) return known;
  const result = [];
  for (const form of valueForms(value)) {
    result.push({ pattern: form.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&'), key: form.slice(0, KEY_LENGTH) });
  }
  if (cache.size >= 4 * MOST_SECRETS) cache.clear();
  cache.set(value, result);
  return result;
}

// Letters, digits, marks, and the format characters that may sit inside a word.
const WORD_CHARACTER = /^[\p{L}\p{N}\p{M}\p{Cf}_]$/u;

// The length of the word character that ends at `index` (0 when there is none).
function wordCharacterBefore(text, index) {
  if (index <= 0) return 0;
  const low = text.charCodeAt(index - 1);
  const width = index >= 2 && low >= 0xdc00 && low <= 0xdfff && text.charCodeAt(index - 2) >= 0xd800 &&
    text.charCodeAt(index - 2) <= 0xdbff ? 2 : 1;
  return WORD_CHARACTER.test(text.slice(index - width, index)) ? width : 0;
}

function wordCharacterAt(text, index) {
  if (index >= text.length) return 0;
  const character = String.fromCodePoint(text.codePointAt(index));
  return WORD_CHARACTER.test(character) ? character.length : 0;
}

// Where a URL's word splits into parts: a value found in a part masks that part (or every part
// it spans), the URL's other parts stay.
const URL_SEPARATOR = /[/?#&=;,:]/;

// Replaces every remembered secret value, and every text the agent filled in, with "••••": the
// whole word (or words) it is found in, so neither its length nor where it starts or ends shows;
// a word with an escape or a "+" (a URL, form data, whatever its encoder escaped) is also read
// decoded, and each part of it a value is found in is masked. The agent's fills are masked like
// secrets outside their own field: a page's echo of a fill then reads the same whether or not the
// fill is a secret. `mask.own(element, text)` is the text of a field the agent filled, left as the
// agent typed it while it still reads the same in normal form.
function secretMasker() {
  const state = pageState();
  if (state.masker && state.maskerVersion === state.version) return state.masker;
  const values = Array.from(state.values).concat(state.fillValues || []);
  for (const held of state.held.values()) values.push(held.longest, held.now);
  // The patterns by their keys: with many values a text is tried only against those whose first
  // letters it holds, so a page's thousand remembered values make no pattern that every read
  // compiles and every text runs through; a few make one pattern, tried on every text at once.
  const index = new Map();
  const all = new Set();
  for (const value of values) {
    for (const entry of patternsOf(value, state.patterns)) {
      if (!index.has(entry.key)) index.set(entry.key, new Set());
      index.get(entry.key).add(entry.pattern);
      all.add(entry.pattern);
    }
  }
  const compiled = new Map();
  const compile = (patterns) => {
    const source = Array.from(patterns).sort((a, b) => b.length - a.length).join('|');
    let find = compiled.get(source);
    if (!find) {
      if (compiled.size >= 256) compiled.clear();
      find = new RegExp(source, 'g');
      compiled.set(source, find);
    }
    return find;
  };
  const everyPattern = all.size > 0 && all.size <= MOST_IN_ONE_PATTERN ? compile(all) : null;
  const finderFor = (normal) => {
    if (everyPattern) return everyPattern;
    const found = new Set();
    for (let start = 0; start + KEY_LENGTH <= normal.length; start++) {
      const patterns = index.get(normal.slice(start, start + KEY_LENGTH));
      if (patterns) for (const pattern of patterns) found.add(pattern);
    }
    return found.size > 0 ? compile(found) : null;
  };
  // Where in the text the values are found: [start, end) of the characters as written.
  const spansIn = (text) => {
    const normal = normalText(text);
    const find = finderFor(normal.text);
    const spans = [];
    if (!find) return spans;
    find.lastIndex = 0;
    for (let match = find.exec(normal.text); match; match = find.exec(normal.text)) {
      const last = match.index + match[0].length - 1;
      spans.push([normal.from ? normal.from[match.index] : match.index, normal.to ? normal.to[last] : last + 1]);
    }
    return spans;
  };
  // Each span widened by `widen(start, end)` to [start, end), those that meet made one, as "••••".
  const masked = (text, spans, widen) => {
    if (spans.length === 0) return text;
    spans.sort((a, b) => a[0] - b[0]);
    let result = '';
    let done = 0;
    for (const [start, end] of spans) {
      if (end <= done) continue;
      const [from, to] = widen(Math.max(start, done), end, done);
      result += text.slice(done, from) + '••••';
      done = to;
    }
    return result + text.slice(done);
  };
  const maskWords = (text) => masked(text, spansIn(text), (start, end, done) => {
    let from = start;
    let to = end;
    for (let width = wordCharacterBefore(text, from); width > 0 && from - width >= done; width = wordCharacterBefore(text, from)) {
      from -= width;
    }
    for (let width = wordCharacterAt(text, to); width > 0; width = wordCharacterAt(text, to)) to += width;
    return [from, to];
  });
  const maskEscapedWords = (text) => {
    if (!/[%+]/.test(text)) return text;
    // Word by word: a pattern looking for the escape inside a word would try every start of a
    // long word without one.
    return text.replace(/\S+/g, (word) => {
      if (!/[%+]/.test(word)) return word;
      const spans = [];
      for (const reading of decodedReadings(word)) {
        for (const [start, end] of spansIn(reading.text)) spans.push([reading.from[start], reading.to[end - 1]]);
      }
      return masked(word, spans, (start, end, done) => {
        let from = start;
        let to = end;
        while (from > done && !URL_SEPARATOR.test(word[from - 1])) from--;
        while (to < word.length && !URL_SEPARATOR.test(word[to])) to++;
        return [from, to];
      });
    });
  };
  const mask = (value) => {
    const text = String(value || '');
    return index.size > 0 ? maskEscapedWords(maskWords(text)) : text;
  };
  mask.own = (element, value) => {
    const text = String(value || '');
    const filled = state.fills.get(element);
    return filled !== undefined && normalForm(filled) === normalForm(text) ? text : mask(text);
  };
  state.masker = mask;
  state.maskerVersion = state.version;
  return mask;
}

function notePageChanges(records) {
  const remembered = pageState().secretFields;
  for (const record of records) {
    if (record.type === 'childList') {
      // The document's own children replaced: document.open() took the window's listeners.
      if (record.target.nodeType === Node.DOCUMENT_NODE) listenOnDocument(record.target);
      for (const node of record.addedNodes) {
        // Gone again already: its removal's record notes what it held.
        if (!node.isConnected) continue;
        watchShadowRootsBelow(node);
        // A value the markup or a script gave the field before it came in.
        noteSecretFieldsBelow(node);
      }
      // A field taken out may come back as text: its value is kept before that can happen, and
      // the field is followed no more while it is out.
      for (const node of record.removedNodes) {
        noteSecretFieldsBelow(node);
        releaseFieldsBelow(node);
      }
    } else if (record.attributeName === 'type') {
      if (String(record.oldValue || '').toLowerCase() === 'password') {
        remembered.add(record.target);
        rememberSecretValue(record.target.value);
      }
    } else if (isSecretField(record.target)) {
      rememberSecretValue(record.oldValue);
      noteFieldValue(record.target, record.target.value);
    } else {
      takeOverSecret(record.target);
    }
  }
}

// What is typed into a secret field, or into an editable box drawn hidden, is remembered as it
// is typed, in the document and in every shadow root (an input event made by the page need not
// leave its root); so is what is pasted or dropped there, which the page may refuse and show
// instead.
// Open roots on an event's way are watched from then on, before the page's own listeners run:
// where the page's attachShadow is out of reach (an isolated world) a root attached since the
// last read is seen at the first click or key in it.
function noteTypedSecret(event) {
  const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
  for (const node of path) {
    if (node && node.nodeType === Node.DOCUMENT_FRAGMENT_NODE && node.host) watchNewRoot(node);
  }
  const field = path.length > 0 ? path[0] : event.target;
  if (!field || field.nodeType !== Node.ELEMENT_NODE || !TYPED_EVENTS.includes(event.type)) return;
  const secretField = isSecretField(field);
  const hiddenBox = !secretField && field.isContentEditable && drawnAsSecret(field);
  if (!secretField && !hiddenBox) return;
  if (event.type === 'paste' || event.type === 'drop') {
    const data = event.type === 'paste' ? event.clipboardData : event.dataTransfer;
    if (data) rememberSecretValue(data.getData('text/plain'));
    return;
  }
  noteFieldValue(field, secretField ? field.value : field.textContent);
  if (event.type === 'change') noteSecretField(field);
}

const TYPED_EVENTS = ['input', 'change', 'paste', 'drop'];
const LISTENED_EVENTS = TYPED_EVENTS.concat(['focusin', 'pointerdown', 'mousedown', 'click', 'keydown']);

// Adding the same listener again changes nothing, so this is also how listening starts again
// after document.open(), which removes the window's and the document's listeners.
function listenForTypedSecrets(target) {
  if (typeof window.__zembTypedSecretListener !== 'function') window.__zembTypedSecretListener = noteTypedSecret;
  for (const type of LISTENED_EVENTS) {
    target.addEventListener(type, window.__zembTypedSecretListener, true);
  }
}

// An open root met on the way of an event or handed over: watched, its roots below too, and the
// values its secret fields hold now remembered.
function watchNewRoot(root) {
  if (!(window.__zembPasswordWatcher instanceof MutationObserver)) return;
  if (!window.__zembWatchedRoots) window.__zembWatchedRoots = new WeakSet();
  if (window.__zembWatchedRoots.has(root)) return;
  window.__zembWatchedRoots.add(root);
  watchRoot(root);
  watchShadowRootsBelow(root);
  noteSecretFieldsBelow(root);
}

// Shadow roots the parser declares in markup are attached after the watcher saw their host
// come in: the whole document is looked through again once its parsing ends.
function listenOnDocument(doc) {
  listenForTypedSecrets(window);
  if (typeof window.__zembParsedListener !== 'function') {
    window.__zembParsedListener = () => {
      watchShadowRootsBelow(document);
      noteSecretFieldsBelow(document);
    };
  }
  doc.addEventListener('DOMContentLoaded', window.__zembParsedListener, true);
}

// A value a script puts into a field is seen like a typed one (a generated password, a value
// moved out before anything was typed), with the value it replaces: through the `value` setters
// and setRangeText, which changes the value without the setter and without an event.
function watchValueSetters() {
  for (const name of ['HTMLInputElement', 'HTMLTextAreaElement']) {
    const prototype = window[name] && window[name].prototype;
    const descriptor = prototype && Object.getOwnPropertyDescriptor(prototype, 'value');
    if (!descriptor || typeof descriptor.set !== 'function' || typeof descriptor.get !== 'function') continue;
    const get = descriptor.get;
    const valueOf = (field) => {
      try {
        return get.call(field);
      } catch (error) {
        return null;
      }
    };
    const noteChange = (field, before) => {
      try {
        if (isSecretField(field)) {
          if (before !== null && !pageState().held.has(field)) noteFieldValue(field, before);
          noteFieldValue(field, get.call(field));
        } else {
          takeOverSecret(field);
        }
      } catch (error) {
        // The page's value is set; only the kit's note of it failed.
      }
    };
    const set = descriptor.set;
    const hooked = {
      set value(value) {
        const before = valueOf(this);
        set.call(this, value);
        noteChange(this, before);
      },
    };
    const range = Object.getOwnPropertyDescriptor(prototype, 'setRangeText');
    const replaceRange = range && typeof range.value === 'function' ? range.value : null;
    const setRangeText = function setRangeText() {
      const before = valueOf(this);
      const result = replaceRange.apply(this, arguments);
      noteChange(this, before);
      return result;
    };
    try {
      Object.defineProperty(prototype, 'value', Object.assign({}, descriptor,
        { set: Object.getOwnPropertyDescriptor(hooked, 'value').set }));
      if (replaceRange) Object.defineProperty(prototype, 'setRangeText', Object.assign({}, range, { value: setRangeText }));
    } catch (error) {
      // Without the hooks, values are still read by every snapshot and on every change seen.
    }
  }
}

// Types and values of inputs, and elements added or removed (which may bring shadow roots of
// their own, or take a secret field away).
const PASSWORD_WATCH = { subtree: true, childList: true, attributes: true, attributeFilter: ['type', 'value'], attributeOldValue: true };

function watchRoot(root) {
  try {
    window.__zembPasswordWatcher.observe(root, PASSWORD_WATCH);
    if (root !== document) listenForTypedSecrets(root);
  } catch (error) {
    // A root that cannot be watched still has its passwords remembered by the snapshot.
  }
}

// Every open shadow root at or below the node, roots inside roots too: hosts built before the
// watcher and added since, and roots the page's own markup declares.
function watchShadowRootsBelow(node) {
  const pending = [node];
  while (pending.length > 0) {
    const current = pending.pop();
    if (!current || typeof current.querySelectorAll !== 'function') continue;
    const elements = Array.from(current.querySelectorAll('*'));
    if (current.nodeType === Node.ELEMENT_NODE) elements.push(current);
    for (const element of elements) {
      if (!element.shadowRoot) continue;
      watchRoot(element.shadowRoot);
      pending.push(element.shadowRoot);
    }
  }
}

// A root the page attaches from now on is watched before anything in it exists, so a
// "show password" toggle in a component that opens later is seen like one in the document.
// Closed roots too: what is typed there is remembered, though no snapshot looks inside.
function watchAttachedShadowRoots() {
  const prototype = window.Element && window.Element.prototype;
  const descriptor = prototype && Object.getOwnPropertyDescriptor(prototype, 'attachShadow');
  if (!descriptor || typeof descriptor.value !== 'function') return;
  const original = descriptor.value;
  const attachShadow = function attachShadow(init) {
    const root = original.apply(this, arguments);
    watchRoot(root);
    return root;
  };
  try {
    Object.defineProperty(prototype, 'attachShadow', Object.assign({}, descriptor, { value: attachShadow }));
  } catch (error) {
    // Without the hook, the roots are still found as their hosts are added.
  }
}

// Starts the page's watchers once: the type of every input and what is typed into secret
// fields, in the document and in every open shadow root, those that appear later included.
// The host runs this when a document is created, in every frame, before the page's own
// scripts (so the page holds no reference to attachShadow from before the hook); a snapshot
// starts them itself on a page where that did not happen.
function watchPage() {
  if (typeof MutationObserver !== 'function') return false;
  if (window.__zembPasswordWatcher instanceof MutationObserver) return false;
  window.__zembPasswordWatcher = new MutationObserver(notePageChanges);
  pageState();
  watchAttachedShadowRoots();
  watchValueSetters();
  listenOnDocument(document);
  watchRoot(document);
  watchShadowRootsBelow(document);
  return true;
}

// The changes so far are read at once (the watcher's own callback only runs after the current
// script). This document's roots are watched again, for roots attached through a reference the
// page took before the hook, and the values the secret fields of every readable root hold now,
// and the text drawn hidden there, are remembered.
function watchPasswordTypes(readable) {
  watchPage();
  listenOnDocument(document);
  const watching = window.__zembPasswordWatcher instanceof MutationObserver;
  if (watching) notePageChanges(window.__zembPasswordWatcher.takeRecords());
  for (const root of readable.all) {
    // A frame's roots are its own window's to watch.
    if (watching && (root === document || (root.host && root.host.ownerDocument === document))) watchRoot(root);
    noteSecretFieldsBelow(root);
  }
  if (mayDrawHidden(readable.all)) {
    for (const root of readable.all) noteTextDrawnHidden(root);
  }
}

// Whether any text of these roots may be drawn hidden. Only a style sheet or a style attribute
// can say -webkit-text-security (the browser's own style says it for password fields alone,
// whose text is their value), so where no style names it no element's style need be asked,
// which on a large page is most of a read's time. A sheet of another origin cannot be read: it
// may.
function mayDrawHidden(roots) {
  const sheets = [];
  for (const root of roots) {
    try {
      if (root.querySelector('[style*="text-security" i]')) return true;
      sheets.push(...(root.styleSheets || []), ...(root.adoptedStyleSheets || []));
    } catch (error) {
      return true;
    }
  }
  const seen = new Set();
  const names = (sheet) => {
    if (!sheet || seen.has(sheet)) return false;
    seen.add(sheet);
    let rules = [];
    try {
      rules = sheet.cssRules;
    } catch (error) {
      return true;
    }
    for (const rule of rules) {
      if (rule.styleSheet ? names(rule.styleSheet) : rule.cssText.includes('text-security')) return true;
    }
    return false;
  };
  return sheets.some(names);
}

// Text drawn hidden (`-webkit-text-security` other than none: a key in a settings row, a PIN in
// an editable box) is secret text, wherever else it shows: the text of each element drawn so,
// and each of its lines, is remembered like a secret field's value. The property is inherited,
// so a hidden element's own tree is not looked through again.
function noteTextDrawnHidden(root) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
  let element = walker.nextNode();
  while (element) {
    if (UNSEEN_TEXT_TAGS.has(element.localName) || !drawnAsSecret(element)) {
      element = walker.nextNode();
      continue;
    }
    // Not innerText: that is the bullets drawn.
    const leaves = [];
    for (const form of textForms(drawnText(element, leaves))) rememberSecretValue(form);
    for (const leaf of leaves) rememberSecretValue(collapse(leaf));
    element = walker.nextSibling();
    while (!element && walker.parentNode()) element = walker.nextSibling();
  }
}

// Form controls whose value is a secret even when the page does not mark it as a password:
// any of them (input, text area, select) may name the secret in its autocomplete tokens, and a
// text field may be drawn with its letters hidden like a password's.
function isSecretField(element) {
  const tag = element.localName;
  if (tag !== 'input' && tag !== 'textarea' && tag !== 'select') return false;
  const remembered = pageState().secretFields;
  const type = tag === 'input' ? (element.getAttribute('type') || '').toLowerCase() : '';
  if (type === 'password') {
    remembered.add(element);
    return true;
  }
  if (remembered.has(element)) return true;
  // Any token may name the secret: "current-password webauthn" is still a password.
  const tokens = (element.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/);
  if (tokens.some((token) => /^(cc-[a-z-]+|one-time-code|[a-z]+-password)$/.test(token))) return true;
  if (tag === 'select') return false;
  // Names are a guess kept for inputs: a text area named "opinion" is prose. "pass" alone,
  // or followed by w, code or phrase (password, passwd, user_pass), but not "passenger".
  const names = tag === 'input' ? ((element.getAttribute('name') || '') + ' ' + (element.id || '')).toLowerCase() : '';
  if (/card|cvv|otp|pin|pwd|pass(?:w|code|phrase|(?![a-z]))/.test(names)) return true;
  if (!drawnAsSecret(element)) return false;
  remembered.add(element);
  return true;
}

// The text an element draws: its text, with what is slotted into a slot below it in the slot's
// place (a component that draws its slotted text hidden through a wrapper in its root); the text
// of each element below it with no element of its own goes to `leaves`.
function drawnText(element, leaves) {
  if (element.localName !== 'slot' && !element.querySelector('slot')) {
    for (const node of element.querySelectorAll('*')) {
      if (node.childElementCount === 0) leaves.push(node.textContent);
    }
    return element.textContent;
  }
  const visit = (node, below) => {
    if (node.nodeType === Node.TEXT_NODE) return node.data;
    if (node.nodeType !== Node.ELEMENT_NODE) return '';
    let children = Array.from(node.childNodes);
    if (node.localName === 'slot' && typeof node.assignedNodes === 'function') {
      const assigned = node.assignedNodes({ flatten: true });
      if (assigned.length > 0) children = assigned;
    }
    const text = children.map((child) => visit(child, true)).join('');
    if (below && node.localName !== 'slot' && !children.some((child) => child.nodeType === Node.ELEMENT_NODE)) leaves.push(text);
    return text;
  };
  return visit(element, false);
}

function drawnAsSecret(element) {
  try {
    const view = element.ownerDocument.defaultView || window;
    return styleDrawsHidden(view.getComputedStyle(element));
  } catch (error) {
    return false;
  }
}

function styleDrawsHidden(style) {
  const hidden = style.getPropertyValue('-webkit-text-security');
  return hidden !== '' && hidden !== 'none';
}

// Elements whose text nobody reads as text: form controls (their text is their value or their
// options), scripts, styles and templates.
const UNSEEN_TEXT_TAGS = new Set(['input', 'textarea', 'select', 'option', 'optgroup', 'datalist', 'script', 'style',
  'noscript', 'template']);

// Whether an element below one that shows is drawn: not hidden, not transparent, laid out.
function isShown(element, style) {
  if (style.display === 'none') return false;
  if (style.display === 'contents') return true;  // no box of its own; its children are asked
  if (typeof element.checkVisibility === 'function') {
    return element.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  }
  return style.visibility === 'visible' && style.opacity !== '0' && element.getClientRects().length > 0;
}

// The text a person sees in an element, the only text that may label it: the laid-out text of
// its own tree as the page draws it, never textContent, never the text of form controls,
// scripts or styles, nor of hidden, transparent or folded-away parts. Collects a little more
// than `limit` characters at most, so a wrapper round a whole page costs no more than a button.
function seenText(element, limit) {
  if (UNSEEN_TEXT_TAGS.has(element.localName)) return '';
  const parts = [];
  let length = 0;
  const range = document.createRange();
  const visit = (parent, style) => {
    // A closed details shows its summary only; a content-visibility:hidden box none of its text.
    const textShows = style.visibility === 'visible' && style.contentVisibility !== 'hidden' &&
      !(parent.localName === 'details' && !parent.open);
    const drawnHidden = textShows && styleDrawsHidden(style);
    for (const child of parent.childNodes) {
      if (length > limit) return;
      if (child.nodeType === Node.TEXT_NODE) {
        // Slotted text is drawn as its slot is (a component's wrapper may draw it hidden).
        const slotStyle = child.assignedSlot ? window.getComputedStyle(child.assignedSlot) : null;
        const shows = slotStyle ? slotStyle.visibility === 'visible' && slotStyle.contentVisibility !== 'hidden' : textShows;
        const hidden = slotStyle ? shows && styleDrawsHidden(slotStyle) : drawnHidden;
        if (!shows) continue;
        range.selectNodeContents(child);
        if (range.getClientRects().length === 0) continue;  // not laid out (a host's unslotted text)
        // Text drawn hidden reads as the bullets a person sees, however short it is.
        const text = hidden && collapse(child.data) !== '' ? '••••' : child.data;
        if (hidden && parts[parts.length - 1] === text) continue;
        parts.push(text);
        length += collapse(text).length;
      } else if (child.localName === 'title' && child.namespaceURI === 'http://www.w3.org/2000/svg') {
        // A drawing's title is its tooltip, seen like a title attribute (an icon button's name).
        parts.push(' ', child.textContent, ' ');
        length += collapse(child.textContent).length;
      } else if (child.nodeType === Node.ELEMENT_NODE && !UNSEEN_TEXT_TAGS.has(child.localName)) {
        const childStyle = window.getComputedStyle(child);
        if (!isShown(child, childStyle)) continue;
        // Text on separate lines or in separate cells stays separate words.
        const inline = (childStyle.display.startsWith('inline') || childStyle.display === 'contents') &&
          child.localName !== 'br';
        if (!inline) parts.push(' ');
        visit(child, childStyle);
        if (!inline) parts.push(' ');
      }
    }
  };
  try {
    visit(element, window.getComputedStyle(element));
  } catch (error) {
    return '';
  }
  return collapse(parts.join(''));
}

function showHighlightRing(element, badgeText) {
  try {
    if (!document.body) return;
    const rect = element.getBoundingClientRect();
    if (rect.width < 2 || rect.height < 2) return;
    const old = document.getElementById('__zembAgentHighlightRing');
    if (old) old.remove();
    const ring = document.createElement('div');
    ring.id = '__zembAgentHighlightRing';
    ring.style.cssText = [
      'position:fixed',
      'left:' + Math.max(0, rect.left - 3) + 'px',
      'top:' + Math.max(0, rect.top - 3) + 'px',
      'width:' + (rect.width + 6) + 'px',
      'height:' + (rect.height + 6) + 'px',
      'border:2px solid #38E8FF',
      'border-radius:8px',
      'box-shadow:0 0 0 3px rgba(56,232,255,0.22), 0 4px 16px rgba(0,0,0,0.28)',
      'pointer-events:none',
      'z-index:2147483647',
      'transition:opacity 0.35s ease-out',
    ].join(';');
    if (badgeText) {
      const badge = document.createElement('div');
      badge.textContent = 'AI · ' + badgeText.slice(0, 36);
      badge.style.cssText = [
        'position:absolute',
        'top:-22px',
        'left:0',
        'background:#071921',
        'color:#38E8FF',
        'border:1px solid rgba(56,232,255,0.65)',
        'border-radius:999px',
        'padding:2px 8px',
        'font:600 10px -apple-system,BlinkMacSystemFont,sans-serif',
        'white-space:nowrap',
        'box-shadow:0 2px 8px rgba(0,0,0,0.35)',
      ].join(';');
      ring.appendChild(badge);
    }
    document.body.appendChild(ring);
    setTimeout(() => { ring.style.opacity = '0'; }, 1250);
    setTimeout(() => { ring.remove(); }, 1650);
  } catch (error) {
    // The ring only shows what happens; the action goes on without it.
  }
}

// @section snapshot
function snapshotPage() {
  const selectors = {
    all: 'a[href], button, input, textarea, select, [role="button"], [role="textbox"], [role="listitem"], [role="row"], [contenteditable="true"], [tabindex="0"]',
    forms: 'input, textarea, select, [role="textbox"], [contenteditable="true"], button[type="submit"]',
    buttons: 'button, [role="button"], input[type="submit"], input[type="button"]',
    links: 'a[href]',
  };
  const selector = Object.prototype.hasOwnProperty.call(selectors, MODE) ? selectors[MODE] : selectors.all;
  const refMap = new Map();
  window.__zembRefMap = refMap;
  const seen = new Set();
  const lines = [];
  const readable = readableRoots();
  watchPasswordTypes(readable);
  const roots = collectDeepRoots(readable);
  const mask = secretMasker();
  for (const root of roots) {
    let matches = [];
    try {
      matches = root.querySelectorAll(selector);
    } catch (error) {
      continue;
    }
    for (const element of matches) {
      if (seen.has(element) || !isVisible(element)) continue;
      seen.add(element);
      if (lines.length >= MAX_NODES) break;
      const tag = element.tagName.toLowerCase();
      const type = (element.getAttribute('type') || '').toLowerCase();
      const role = element.getAttribute('role') || '';
      // Masked before they are cut, so no part of a secret is left at a cut.
      const aria = clean(mask(element.getAttribute('aria-label') || element.getAttribute('title') || ''), 80);
      const placeholder = clean(mask(element.getAttribute('placeholder') || ''), 60);
      // A form control's text is its value or its options, never its label.
      const text = clean(mask.own(element, seenText(element, 90)), 90);
      let value = '';
      if (tag === 'input' || tag === 'textarea' || tag === 'select') {
        if (isSecretField(element)) {
          value = element.value ? '••••' : '';
        } else {
          value = clean(mask.own(element, element.value || ''), 60);
        }
      }
      const editable = element.isContentEditable;
      const label = aria || text || placeholder || mask(element.getAttribute('data-testid') || '');
      if (!label && tag !== 'input' && tag !== 'textarea' && tag !== 'select' && !editable) continue;
      const ref = '@e' + (lines.length + 1);
      refMap.set(ref, element);
      let kind = tag;
      if (editable || role === 'textbox') kind = 'textbox';
      else if (role === 'button') kind = 'button';
      else if (tag === 'input' && type) kind = 'input:' + type;
      const parts = [ref, '[' + kind + ']'];
      if (label) parts.push('"' + label + '"');
      if (value) parts.push('val="' + value + '"');
      if (element.disabled || element.getAttribute('aria-disabled') === 'true') parts.push('(disabled)');
      lines.push(parts.join(' '));
    }
    if (lines.length >= MAX_NODES) break;
  }

  let bodyLines = [];
  try {
    bodyLines = maskedLines(textLines(document.querySelector('main, [role="main"], #main') || document.body), mask);
  } catch (error) {
    bodyLines = [];
  }
  let text = bodyLines.join('\n');
  if (text.length > MAX_TEXT) text = text.slice(0, MAX_TEXT) + '\n…[truncated]';

  const title = mask(document.title || '');
  const url = mask(String(location.href || ''));
  const previous = window.__zembLastSnapshot;
  window.__zembLastSnapshot = { url: url, title: title, elements: lines, lines: bodyLines };

  if (DIFF && previous && previous.url === url) {
    const previousElements = new Set(previous.elements);
    const currentElements = new Set(lines);
    const previousLines = new Set(previous.lines);
    const addedElements = lines.filter((line) => !previousElements.has(line));
    const removedCount = previous.elements.filter((line) => !currentElements.has(line)).length;
    let addedText = bodyLines.filter((line) => !previousLines.has(line)).join('\n');
    if (addedText.length > MAX_TEXT) addedText = addedText.slice(addedText.length - MAX_TEXT);
    return {
      ok: true,
      isDiff: true,
      unchanged: addedElements.length === 0 && removedCount === 0 && addedText.length === 0 && previous.title === title,
      title: title,
      url: url,
      nodeCount: lines.length,
      addedElements: addedElements,
      removedCount: removedCount,
      addedText: addedText,
    };
  }
  return { ok: true, isDiff: false, title: title, url: url, nodeCount: lines.length, elements: lines, text: text };
}

// @section extract
function extractText() {
  const root = document.querySelector('#main, main, [role="main"], .messages-layout, [data-testid="conversation-panel-messages"]') || document.body;
  watchPasswordTypes(readableRoots());
  const mask = secretMasker();
  let text = maskedLines(textLines(root), mask).join('\n');
  if (text.length > MAX) text = text.slice(text.length - MAX);
  return { ok: true, title: mask(document.title || ''), url: mask(String(location.href || '')), text: text };
}

// @section inspect
function inspectTarget() {
  const element = findEl(TARGET);
  if (!element) return { ok: false, found: false, label: '' };
  watchPasswordTypes(readableRoots());
  const mask = secretMasker();
  const parts = [
    mask(element.getAttribute('aria-label') || ''),
    mask(element.getAttribute('title') || ''),
    mask(element.getAttribute('data-testid') || ''),
    mask.own(element, seenText(element, 80)).slice(0, 80),
  ];
  return { ok: true, found: true, tag: element.tagName.toLowerCase(), label: parts.filter((part) => part).join(' ') };
}

// @section click
function clickTarget() {
  const element = findEl(TARGET);
  if (!element) return { ok: false, error: 'Target not found: ' + TARGET };
  try {
    element.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
  } catch (error) {}
  try {
    element.focus();
  } catch (error) {}
  watchPasswordTypes(readableRoots());
  const mask = secretMasker();
  const label = collapse(element.getAttribute('aria-label') ? mask(element.getAttribute('aria-label'))
    : mask.own(element, seenText(element, 80) || element.tagName)).slice(0, 80);
  showHighlightRing(element, BADGE || label || 'Click');
  try {
    element.click();
  } catch (error) {
    return { ok: false, error: String(error && error.message ? error.message : error) };
  }
  return { ok: true, clicked: label };
}

// @section fill
function fillTarget() {
  let element = findEl(TARGET);
  if (!element) {
    // The message composers of chat sites, when the agent named no usable field.
    const composers = [
      'footer [contenteditable="true"][role="textbox"]',
      '[data-testid="conversation-compose-box-input"]',
      '#editable-message-text',
      '[role="textbox"][contenteditable="true"]',
      'textarea',
      'input[type="text"]',
      'input[type="search"]',
    ];
    for (const selector of composers) {
      element = document.querySelector(selector);
      if (element) break;
    }
  }
  if (!element) return { ok: false, error: 'Input element not found: ' + TARGET };
  try {
    element.scrollIntoView({ block: 'center', behavior: 'instant' });
    element.focus();
  } catch (error) {}
  showHighlightRing(element, BADGE || 'Draft');
  // The agent knows what it typed: no read masks it in this field (which of its words is a secret
  // would show), while the page's copies of a secret elsewhere stay masked.
  noteAgentFill(element, VALUE);
  const tag = element.tagName.toLowerCase();
  if (element.isContentEditable && tag !== 'input' && tag !== 'textarea') {
    try {
      const selection = window.getSelection();
      const range = document.createRange();
      range.selectNodeContents(element);
      selection.removeAllRanges();
      selection.addRange(range);
      if (!document.execCommand('insertText', false, VALUE)) {
        element.textContent = VALUE;
        element.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: VALUE }));
      }
    } catch (error) {
      element.textContent = VALUE;
      element.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return { ok: true, mode: 'contenteditable', length: VALUE.length };
  }
  if (tag === 'input' || tag === 'textarea') {
    const prototype = tag === 'textarea' ? window.HTMLTextAreaElement.prototype : window.HTMLInputElement.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(prototype, 'value');
    if (descriptor && descriptor.set) descriptor.set.call(element, VALUE);
    else element.value = VALUE;
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    return { ok: true, mode: tag, length: VALUE.length };
  }
  return { ok: false, error: 'Target is not an editable field (' + tag + ')' };
}

// @section press
function pressKey() {
  const target = document.activeElement || document.body;
  for (const type of ['keydown', 'keypress', 'keyup']) {
    target.dispatchEvent(new KeyboardEvent(type, { key: KEY, code: KEY, bubbles: true, cancelable: true }));
  }
  return { ok: true, key: KEY };
}

// @section scroll
function scrollPage() {
  const scroller = document.querySelector('[data-testid="conversation-panel-messages"], .MessageList, [role="main"], main') ||
    document.scrollingElement || document.documentElement;
  if (!scroller) return { ok: false, error: 'No scrollable container' };
  if (DIR === 'top') scroller.scrollTop = 0;
  else if (DIR === 'bottom') scroller.scrollTop = scroller.scrollHeight;
  else if (DIR === 'up') scroller.scrollBy({ top: -PX, behavior: 'instant' });
  else scroller.scrollBy({ top: PX, behavior: 'instant' });
  const progress = Math.round(scroller.scrollTop / Math.max(1, scroller.scrollHeight - scroller.clientHeight) * 100);
  return { ok: true, direction: DIR, progressPercent: progress };
}

// @section watch
function startWatching() {
  return { ok: true, started: watchPage() };
}

// @section root
// Called by the host with a closed shadow root as `this` (one the markup declares, or one the
// page attached where the attachShadow hook does not reach): the root is watched like an open
// one from now on, and every read looks into it.
function adoptShadowRoot(root) {
  if (!root || root.nodeType !== Node.DOCUMENT_FRAGMENT_NODE || !root.host) return { ok: false };
  watchPage();
  if (!Array.isArray(window.__zembHostGivenRoots)) window.__zembHostGivenRoots = [];
  const given = window.__zembHostGivenRoots;
  if (!given.includes(root)) {
    given.push(root);
    if (given.length > 200) given.shift();
  }
  watchNewRoot(root);
  return { ok: true };
}

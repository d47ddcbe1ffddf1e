// The page scripts of ZembWebPageAgentBridge. Each script the bridge builds is one
// expression: "(function() {", its constants (MAX_NODES, TARGET, …), the "helpers" section,
// its own section, a return of JSON.stringify of the section's function, "})();".
// A line "// @section NAME" starts a section; everything before the first one (this
// comment) is left out. The file is embedded into the kit at build time.

// @section helpers
function normalizeRef(target) {
  return /^@\d+$/.test(target) ? '@e' + target.slice(1) : target;
}

function collapse(text) {
  return String(text || '').replace(/\s+/g, ' ').trim();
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

function collectDeepRoots() {
  const roots = [document];
  for (let index = 0; index < roots.length && roots.length < 40; index++) {
    try {
      for (const element of roots[index].querySelectorAll('*')) {
        if (element.shadowRoot && !roots.includes(element.shadowRoot)) roots.push(element.shadowRoot);
      }
    } catch (error) {
      // A root that cannot be queried adds nothing.
    }
  }
  return roots;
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

// Inputs that were ever passwords, so a "show password" toggle does not reveal them: those
// a snapshot saw as passwords, and those whose type a watcher saw change from password.
// Both live in the page (like the reference map) and go with it.
function rememberedPasswords() {
  if (!(window.__zembPasswordFields instanceof WeakSet)) window.__zembPasswordFields = new WeakSet();
  return window.__zembPasswordFields;
}

// Values that masked fields have held, for the page's life: a page can move a password into a
// new text field, a label or its text (a "show" button that replaces the field, a field put
// back as text), so the value itself is masked wherever it shows up later. Shorter values
// would mask common words and figures; each value also counts collapsed and line by line, the
// way labels and page text are read.
const SHORTEST_SECRET = 4;

function secretValues() {
  if (!(window.__zembSecretValues instanceof Set)) window.__zembSecretValues = new Set();
  return window.__zembSecretValues;
}

// What each secret field holds as it is typed, its latest value only (the prefixes typed on
// the way are no secrets of their own); kept for good once the field changes, is shown, is
// taken out or a snapshot sees it.
function typedSecrets() {
  if (!(window.__zembTypedSecrets instanceof Map)) window.__zembTypedSecrets = new Map();
  return window.__zembTypedSecrets;
}

function secretForms(value) {
  const text = String(value || '');
  if (text.length < SHORTEST_SECRET) return [];
  return [text, collapse(text)].concat(splitLines(text)).filter((form) => form.length >= SHORTEST_SECRET);
}

function rememberSecretValue(value) {
  const values = secretValues();
  for (const form of secretForms(value)) values.add(form);
}

// The value of a form control that is a secret now, and what its chosen options show.
function noteSecretField(element) {
  if (!element || element.nodeType !== Node.ELEMENT_NODE || !isSecretField(element)) return;
  rememberSecretValue(element.value);
  if (element.localName === 'select') {
    for (const option of element.selectedOptions || []) rememberSecretValue(option.text);
  }
}

function noteSecretFieldsBelow(node) {
  if (!node) return;
  noteSecretField(node);
  if (typeof node.querySelectorAll !== 'function') return;
  for (const element of node.querySelectorAll('input, textarea, select')) noteSecretField(element);
}

// The text with every remembered secret value replaced, longest first (a value inside a longer
// one is not left half shown).
function secretMasker() {
  const forms = new Set(secretValues());
  for (const value of typedSecrets().values()) {
    for (const form of secretForms(value)) forms.add(form);
  }
  const values = Array.from(forms).sort((a, b) => b.length - a.length);
  if (values.length === 0) return (text) => String(text || '');
  return (text) => {
    let result = String(text || '');
    for (const value of values) {
      if (result.includes(value)) result = result.split(value).join('••••');
    }
    return result;
  };
}

function notePasswordTypeChanges(records) {
  const remembered = rememberedPasswords();
  for (const record of records) {
    if (record.type === 'childList') {
      for (const node of record.addedNodes) watchShadowRootsBelow(node);
      // A field taken out may come back as text: its value is kept before that can happen.
      for (const node of record.removedNodes) noteSecretFieldsBelow(node);
    } else if (String(record.oldValue || '').toLowerCase() === 'password') {
      remembered.add(record.target);
      rememberSecretValue(record.target.value);
    }
  }
}

// What a person types into a secret field is remembered as it is typed, in the document and
// in every shadow root (an input event made by the page need not leave its root).
function noteTypedSecret(event) {
  const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
  const field = path.length > 0 ? path[0] : event.target;
  if (!field || field.nodeType !== Node.ELEMENT_NODE || !isSecretField(field)) return;
  if (event.type === 'change') noteSecretField(field);
  else typedSecrets().set(field, String(field.value || ''));
}

function listenForTypedSecrets(target) {
  if (!(window.__zembTypedSecretListener instanceof Function)) window.__zembTypedSecretListener = noteTypedSecret;
  if (!(window.__zembListenedRoots instanceof WeakSet)) window.__zembListenedRoots = new WeakSet();
  if (window.__zembListenedRoots.has(target)) return;
  window.__zembListenedRoots.add(target);
  for (const type of ['input', 'change']) {
    target.addEventListener(type, window.__zembTypedSecretListener, true);
  }
}

// Types of inputs, and elements added or removed (which may bring shadow roots of their own,
// or take a secret field away).
const PASSWORD_WATCH = { subtree: true, childList: true, attributes: true, attributeFilter: ['type'], attributeOldValue: true };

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
  window.__zembPasswordWatcher = new MutationObserver(notePasswordTypeChanges);
  watchAttachedShadowRoots();
  listenForTypedSecrets(window);
  watchRoot(document);
  watchShadowRootsBelow(document);
  return true;
}

// The changes so far are read at once (the watcher's own callback only runs after the current
// script). The snapshot's roots are watched again, for roots attached through a reference the
// page took before the hook, and the values its secret fields hold now are remembered.
function watchPasswordTypes(roots) {
  watchPage();
  if (window.__zembPasswordWatcher instanceof MutationObserver) {
    notePasswordTypeChanges(window.__zembPasswordWatcher.takeRecords());
  }
  for (const root of roots) {
    if (window.__zembPasswordWatcher instanceof MutationObserver) watchRoot(root);
    noteSecretFieldsBelow(root);
  }
}

// Form controls whose value is a secret even when the page does not mark it as a password:
// any of them (input, text area, select) may name the secret in its autocomplete tokens.
function isSecretField(element) {
  const tag = element.tagName.toLowerCase();
  if (tag !== 'input' && tag !== 'textarea' && tag !== 'select') return false;
  const type = tag === 'input' ? (element.getAttribute('type') || '').toLowerCase() : '';
  if (type === 'password') {
    rememberedPasswords().add(element);
    return true;
  }
  if (tag === 'input' && rememberedPasswords().has(element)) return true;
  // Any token may name the secret: "current-password webauthn" is still a password.
  const tokens = (element.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/);
  if (tokens.some((token) => /^(cc-[a-z-]+|one-time-code|[a-z]+-password)$/.test(token))) return true;
  // Names are a guess kept for inputs: a text area named "opinion" is prose. "pass" alone,
  // or followed by w, code or phrase (password, passwd, user_pass), but not "passenger".
  if (tag !== 'input') return false;
  const names = ((element.getAttribute('name') || '') + ' ' + (element.id || '')).toLowerCase();
  return /card|cvv|otp|pin|pwd|pass(?:w|code|phrase|(?![a-z]))/.test(names);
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
    for (const child of parent.childNodes) {
      if (length > limit) return;
      if (child.nodeType === Node.TEXT_NODE) {
        if (!textShows) continue;
        range.selectNodeContents(child);
        if (range.getClientRects().length === 0) continue;  // not laid out (a host's unslotted text)
        parts.push(child.data);
        length += collapse(child.data).length;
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
  const roots = collectDeepRoots();
  watchPasswordTypes(roots);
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
      const text = clean(mask(seenText(element, 90)), 90);
      let value = '';
      if (tag === 'input' || tag === 'textarea' || tag === 'select') {
        if (isSecretField(element)) {
          value = element.value ? '••••' : '';
        } else {
          value = clean(mask(element.value || ''), 60);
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
    bodyLines = textLines(document.querySelector('main, [role="main"], #main') || document.body).map(mask);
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
  watchPasswordTypes(collectDeepRoots());
  const mask = secretMasker();
  let text = textLines(root).map(mask).join('\n');
  if (text.length > MAX) text = text.slice(text.length - MAX);
  return { ok: true, title: mask(document.title || ''), url: mask(String(location.href || '')), text: text };
}

// @section inspect
function inspectTarget() {
  const element = findEl(TARGET);
  if (!element) return { ok: false, found: false, label: '' };
  watchPasswordTypes(collectDeepRoots());
  const mask = secretMasker();
  const parts = [
    mask(element.getAttribute('aria-label') || ''),
    mask(element.getAttribute('title') || ''),
    mask(element.getAttribute('data-testid') || ''),
    mask(seenText(element, 80)).slice(0, 80),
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
  watchPasswordTypes(collectDeepRoots());
  const label = collapse(secretMasker()(element.getAttribute('aria-label') || seenText(element, 80) || element.tagName)).slice(0, 80);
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

// The accessible mirror of the canvas: a real button over each button the
// cabinet shows (named by the words on its face, with its state), every
// text the screen shows in reading order, and the message display's settled
// messages read out at most once a second. page.js hands it the game's
// mirror and the layout scale.
'use strict';
window.pubfruitAccess = (function () {
  const ui = document.getElementById('ui');
  const texts = document.getElementById('texts');
  const ledLine = document.getElementById('led');
  let press = () => {}, unlock = () => {}, typed = () => {};
  let controls = [];
  let cssScale = 1;
  const buttons = new Map();
  let input = null, inputFor = '';

  // Attributes and places are written only when they change: a lamp's
  // flash changes one button's state, not the whole mirror.
  function attr(el, name, value) {
    if (value === null) { if (el.hasAttribute(name)) el.removeAttribute(name); }
    else if (el.getAttribute(name) !== value) el.setAttribute(name, value);
  }

  function place(scale) {
    cssScale = scale;
    for (const c of controls) {
      const el = c.k === 't' ? input : buttons.get(c.n);
      if (!el) continue;
      const at = c.x + ',' + c.y + ',' + c.w + ',' + c.h + ',' + cssScale;
      if (el.placedAt === at) continue;
      el.placedAt = at;
      el.style.left = c.x * cssScale + 'px';
      el.style.top = c.y * cssScale + 'px';
      el.style.width = c.w * cssScale + 'px';
      el.style.height = c.h * cssScale + 'px';
      if (c.k === 't') el.style.fontSize = Math.max(12, c.h * cssScale * 0.45) + 'px';
    }
  }

  function nameField(c) {
    if (!input) {
      input = document.createElement('input');
      input.type = 'text';
      input.placeholder = 'Enter Name';
      input.autocomplete = 'off';
      input.maxLength = 24;  // the boards take 24 bytes; the panel says when a name is longer
      input.setAttribute('aria-label', c.l);
      input.addEventListener('input', () => typed(inputFor, input.value));
      ui.appendChild(input);
    }
    if (inputFor !== c.n || document.activeElement !== input) {
      const text = c.t === 'Enter Name' ? '' : c.t;
      if (input.value !== text) input.value = text;
    }
    inputFor = c.n;
    input.hidden = false;
  }

  function button(c) {
    let el = buttons.get(c.n);
    if (!el) {
      el = document.createElement('button');
      el.type = 'button';
      el.className = 'control';
      el.dataset.name = c.n;
      el.addEventListener('click', () => { unlock(); press(c.n); });
      buttons.set(c.n, el);
      ui.appendChild(el);
    }
    attr(el, 'aria-label', c.l);
    attr(el, 'aria-disabled', c.e ? 'false' : 'true');
    attr(el, 'aria-pressed', c.p === null || c.p === undefined ? null : c.p ? 'true' : 'false');
    attr(el, 'data-lit', c.lit === null ? null : c.lit ? 'true' : 'false');
    // The lamp's state as a description: a lit button is on offer.
    attr(el, 'title', c.l + (c.lit === true ? ' (lit)' : '') + (c.e ? '' : ' (not available)'));
  }

  function setControls(json) {
    controls = JSON.parse(json);
    const seen = new Set();
    for (const c of controls) {
      if (c.k === 't') { nameField(c); seen.add('#input'); continue; }
      button(c);
      seen.add(c.n);
    }
    for (const [n, el] of buttons) if (!seen.has(n)) { el.remove(); buttons.delete(n); }
    if (input && !seen.has('#input')) input.hidden = true;
    place(cssScale);
  }

  function setTexts(json) {
    const list = JSON.parse(json);
    while (texts.children.length > list.length) texts.lastChild.remove();
    list.forEach((t, i) => {
      let p = texts.children[i];
      if (!p) { p = document.createElement('p'); texts.appendChild(p); }
      if (p.textContent !== t) p.textContent = t;
    });
  }

  // The display animates its messages (letters sweeping in, amounts
  // counting); only a line that has stood for a while is a message. A blink
  // (the line with some of its letters blanked, or all of them) does not end
  // it. A new message waits until a second has passed since the last one
  // was read out.
  const SETTLE_MS = 700, GAP_MS = 1000;
  let candidate = '', raw = '', since = 0, spoken = '', spokenAt = -Infinity, timer = 0;
  const announced = [];
  // Whether `part` is `whole` with some of its letters blanked.
  function blanked(whole, part) {
    for (let i = 0; i < Math.max(whole.length, part.length); i++) {
      const p = part[i] || ' ';
      if (p !== ' ' && p !== whole[i]) return false;
    }
    return true;
  }
  function setLed(text) {
    if (blanked(raw, text)) return;  // a blink of the line shown
    if (!blanked(text, raw)) since = performance.now();  // not the fuller line of a blink: a new line
    raw = text;
    candidate = text.trim().replace(/\s+/g, ' ');  // the display's gaps are one pause
    wake();
  }
  // A timer only while a message waits, so an idle page sleeps.
  function wake() {
    clearTimeout(timer);
    const now = performance.now();
    if (!candidate || candidate === spoken) return;
    const due = Math.max(since + SETTLE_MS, spokenAt + GAP_MS);
    if (now < due) { timer = setTimeout(wake, due - now); return; }
    spoken = candidate;
    spokenAt = now;
    ledLine.textContent = spoken;
    announced.push({ at: now, text: spoken });
    if (announced.length > 200) announced.shift();
  }

  // Landscape on a short screen: the machine keeps buttons a finger can hit
  // and the page scrolls; a hint, which the player may dismiss, suggests
  // turning the phone.
  const hint = document.getElementById('rotate-hint');
  let hintDismissed = false;
  document.getElementById('rotate-ok').addEventListener('click', () => {
    hintDismissed = true;
    hint.hidden = true;
  });
  function rotateHint(show) { hint.hidden = !show || hintDismissed; }

  return {
    init: (handlers) => { press = handlers.press; unlock = handlers.unlock; typed = handlers.typed; },
    place: place,
    controls: setControls,
    texts: setTexts,
    led: setLed,
    rotateHint: rotateHint,
    fieldName: () => inputFor,  // the game's text field the page's input stands for
    announced: () => announced.slice(),
    rects: () => controls.map((c) => ({ n: c.n, x: c.x, y: c.y, w: c.w, h: c.h })),
  };
})();

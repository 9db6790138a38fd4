// The page around the game: the canvas and what the game's pictures become
// on it, touches and keys, WebAudio, fetch, the back button, the name
// input, the accessible mirror of the cabinet, and the service worker.
'use strict';
(function () {
  const W = 720, H = 1280;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const ui = document.getElementById('ui');
  const notice = document.getElementById('notice');
  let scale = 1;      // device pixels per layout pixel
  let cssScale = 1;   // CSS pixels per layout pixel
  const textures = new Map();
  // The last frame's commands: a frame that asks for the same picture is not
  // drawn again (the reels at rest, a menu waiting for a touch).
  let lastCmds = new Float32Array(0), lastLength = -1;
  const tinted = new Map();

  // Record of what the page was asked to do, read by the tests.
  const record = { sounds: [], vibrations: [], links: [], frames: 0, skipped: 0, scene: '' };

  // The cabinet's buttons are 88 layout pixels or more: at half size they
  // are still 44 CSS pixels, a finger's width.
  const MIN_SCALE = 0.5;
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const vw = document.documentElement.clientWidth || window.innerWidth, vh = window.innerHeight;
    // The whole cabinet in view: it fills a portrait phone and is
    // letterboxed on a landscape screen. A landscape phone is too short for
    // that: the cabinet keeps the width it has upright (so turning the phone
    // repaints no picture) and finger-sized buttons, and the page scrolls.
    const fit = Math.min(vw / W, vh / H);
    const tooShort = vw > vh && fit < MIN_SCALE;
    cssScale = tooShort ? Math.min(vw / W, Math.max(MIN_SCALE, vh / W)) : fit;
    const cw = W * cssScale, ch = H * cssScale;
    document.body.classList.toggle('scrolls', tooShort);
    for (const el of [canvas, ui]) {
      el.style.width = cw + 'px';
      el.style.height = ch + 'px';
      el.style.left = (vw - cw) / 2 + 'px';
      // At the top: the room a tall phone leaves is below the cabinet, in its
      // own colour, not an empty band on either side.
      el.style.top = '0px';
    }
    access.rotateHint(tooShort);
    canvas.width = Math.max(1, Math.round(cw * dpr));
    canvas.height = Math.max(1, Math.round(ch * dpr));
    scale = canvas.width / W;
    lastLength = -1;  // resizing cleared the canvas
    placeControls();
  }
  window.addEventListener('resize', layout);
  // A canvas the browser dropped and gave back is blank.
  canvas.addEventListener('contextrestored', () => { lastLength = -1; });

  // ---- pictures ----

  function upload(id, bytes, w, h) {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(bytes), w, h), 0, 0);
    textures.set(id, c);
    // A bitmap draws faster than a canvas; the canvas serves until it is ready.
    if (window.createImageBitmap)
      createImageBitmap(c).then((bm) => { if (textures.get(id) === c) textures.set(id, bm); }).catch(() => {});
  }
  function release(id) {
    textures.delete(id);
    for (const k of tinted.keys()) if (k.startsWith(id + ':')) tinted.delete(k);
  }
  // A picture multiplied by a colour, as the cabinet's tints and fades are.
  function tint(id, t, r, g, b) {
    const q = (v) => Math.round(v * 32);
    const key = id + ':' + q(r) + ',' + q(g) + ',' + q(b);
    let c = tinted.get(key);
    if (c) return c;
    if (tinted.size > 300) tinted.clear();
    c = document.createElement('canvas');
    c.width = t.width;
    c.height = t.height;
    const x = c.getContext('2d');
    x.drawImage(t, 0, 0);
    x.globalCompositeOperation = 'multiply';
    x.fillStyle = 'rgb(' + q(r) * 8 + ',' + q(g) * 8 + ',' + q(b) * 8 + ')';
    x.fillRect(0, 0, c.width, c.height);
    x.globalCompositeOperation = 'destination-in';
    x.drawImage(t, 0, 0);
    tinted.set(key, c);
    return c;
  }
  function rgba(r, g, b, a) {
    return 'rgba(' + Math.round(r * 255) + ',' + Math.round(g * 255) + ',' + Math.round(b * 255) + ',' + a + ')';
  }
  function unchanged(heap, at, n) {
    if (n !== lastLength) return false;
    for (let i = 0; i < n; i++) if (heap[at + i] !== lastCmds[i]) return false;
    return true;
  }
  // The frame's commands are read in place from the game's memory (heap,
  // from index at, n floats): a frame makes no garbage here. A frame that
  // draws only a part (its first command) over a canvas cleared since the
  // last is refused (false), and the game sends the whole frame.
  function draw(heap, at, n) {
    record.frames++;
    if (n >= 14 && heap[at] === 5 && lastLength < 0) return false;
    if (unchanged(heap, at, n)) { record.skipped++; return true; }
    if (lastCmds.length < n) lastCmds = new Float32Array(n * 2);
    for (let i = 0; i < n; i++) lastCmds[i] = heap[at + i];
    lastLength = n;
    const cmds = lastCmds;
    let part = false;
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    ctx.imageSmoothingEnabled = true;
    for (let i = 0; i + 14 <= n; i += 14) {
      const op = cmds[i];
      const dx = cmds[i + 6], dy = cmds[i + 7], dw = cmds[i + 8], dh = cmds[i + 9];
      const r = cmds[i + 10], g = cmds[i + 11], b = cmds[i + 12], a = cmds[i + 13];
      if (op === 0) {
        const id = cmds[i + 1];
        let t = textures.get(id);
        if (!t) continue;
        let sx = cmds[i + 2], sy = cmds[i + 3], sw = cmds[i + 4], sh = cmds[i + 5];
        if (sw < 0) { sx = 0; sy = 0; sw = t.width; sh = t.height; }
        if (r < 1 || g < 1 || b < 1) t = tint(id, t, r, g, b);
        ctx.globalAlpha = Math.max(0, Math.min(1, a));
        ctx.drawImage(t, sx, sy, sw, sh, dx, dy, dw, dh);
        ctx.globalAlpha = 1;
      } else if (op === 1) {
        ctx.fillStyle = rgba(r, g, b, a);
        ctx.fillRect(dx, dy, dw, dh);
      } else if (op === 2) {
        ctx.globalCompositeOperation = 'multiply';
        ctx.fillStyle = rgba(r, g, b, 1);
        ctx.fillRect(dx, dy, dw, dh);
        ctx.globalCompositeOperation = 'source-over';
      } else if (op === 3) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(Math.floor(dx), Math.floor(dy), Math.ceil(dw), Math.ceil(dh));
        ctx.clip();
      } else if (op === 4) {
        ctx.restore();
      } else if (op === 5) {
        // The part drawn again, in whole device pixels.
        ctx.save();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.beginPath();
        ctx.rect(Math.round(dx * scale), Math.round(dy * scale), Math.round(dw * scale), Math.round(dh * scale));
        ctx.clip();
        ctx.setTransform(scale, 0, 0, scale, 0, 0);
        part = true;
      }
    }
    if (part) ctx.restore();
    return true;
  }

  // ---- sound ----

  let actx = null;
  const gains = [], playing = [], buffers = new Map();
  function unlockAudio() {
    try {
      if (!actx) {
        actx = new (window.AudioContext || window.webkitAudioContext)();
        for (let i = 0; i < 8; i++) {
          const gnode = actx.createGain();
          gnode.connect(actx.destination);
          gains.push(gnode);
          playing.push(null);
        }
      }
      if (actx.state === 'suspended') actx.resume();
    } catch (e) {
      actx = null;
    }
  }
  function sampleRate() { return actx ? actx.sampleRate : 0; }
  function soundReady(id) { return buffers.has(id); }
  function soundUpload(id, pcm, rate) {
    const buf = actx.createBuffer(1, pcm.length, rate);
    buf.copyToChannel(new Float32Array(pcm), 0);
    buffers.set(id, buf);
  }
  function soundStop(ch) {
    record.sounds.push({ ch: ch + 1, op: 'stop' });
    const p = playing[ch];
    playing[ch] = null;
    if (p) try { p.stop(); } catch (e) { /* already ended */ }
  }
  function soundPlay(ch, id, loop, pitch, volume) {
    if (!actx) return;
    const p = playing[ch];
    if (p) try { p.stop(); } catch (e) { /* already ended */ }
    const src = actx.createBufferSource();
    src.buffer = buffers.get(id);
    src.loop = loop;
    src.playbackRate.value = pitch;
    gains[ch].gain.value = volume;
    src.connect(gains[ch]);
    src.start();
    playing[ch] = src;
    record.sounds.push({ ch: ch + 1, op: 'play', id: id, pitch: pitch });
  }
  function soundVolume(ch, v) { if (gains[ch]) gains[ch].gain.value = v; }
  function soundOnce(ch, id, volume) {
    if (!actx) return;
    const src = actx.createBufferSource();
    src.buffer = buffers.get(id);
    const gnode = actx.createGain();
    gnode.gain.value = volume;
    src.connect(gnode);
    gnode.connect(actx.destination);
    src.start();
    record.sounds.push({ ch: ch + 1, op: 'once', id: id });
  }

  // ---- network ----

  function httpFetch(id, method, url, body) {
    const opts = { method: method, cache: 'no-store' };
    if (body !== null) {
      opts.body = body;
      opts.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
    }
    const ctl = new AbortController();
    const timer = setTimeout(() => ctl.abort(), 20000);
    opts.signal = ctl.signal;
    const done = (ok, text) => {
      clearTimeout(timer);
      Module.ccall('pf_http_done', null, ['number', 'number', 'string'], [id, ok ? 1 : 0, text]);
    };
    window.fetch(url, opts)
      .then((r) => (r.ok ? r.text().then((t) => done(true, t)) : done(false, 'HTTP ' + r.status)))
      .catch((e) => done(false, String(e && e.message ? e.message : e)));
  }

  // True when the browser took the address; with noopener a new window is
  // not handed back, so only a throw counts as a failure.
  function openLink(url) {
    record.links.push(url);
    try {
      window.open(url, '_blank', 'noopener,noreferrer');
      return true;
    } catch (e) {
      return false;
    }
  }

  // ---- touches, keys and the back button ----

  function toLayout(ev) {
    const r = canvas.getBoundingClientRect();
    return [((ev.clientX - r.left) / r.width) * W, ((ev.clientY - r.top) / r.height) * H];
  }
  canvas.addEventListener('pointerdown', (ev) => {
    ev.preventDefault();
    unlockAudio();
    if (document.activeElement && document.activeElement.tagName === 'INPUT') document.activeElement.blur();
    const [x, y] = toLayout(ev);
    Module.ccall('pf_touch_down', null, ['number', 'number'], [x, y]);
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave'])
    canvas.addEventListener(type, () => Module.ccall('pf_touch_up', null, [], []));
  // No scroll, zoom or long-press menu from a touch on the cabinet; the
  // page around it can be zoomed.
  for (const type of ['touchstart', 'touchmove', 'gesturestart', 'contextmenu', 'dblclick'])
    canvas.addEventListener(type, (ev) => ev.preventDefault(), { passive: false });

  function press(name) { Module.ccall('pf_press', null, ['string'], [name]); }
  function back() { Module.ccall('pf_back', null, [], []); }

  // The page names a key and the game's one key map says what it means,
  // as on the desktop: nothing under an open panel but the panel's own keys,
  // Escape closes the top panel before it is the back key, Enter submits the
  // name field.
  // Key names as the desktop's: "Space", "Return", "Escape", letters in
  // capitals, digits, the rest as the browser names them.
  function keyName(k) { return k === ' ' ? 'Space' : k === 'Enter' ? 'Return' : k.length === 1 ? k.toUpperCase() : k; }
  function key(name, field) { return Module.ccall('pf_key', 'number', ['string', 'string'], [name, field]) !== 0; }
  document.addEventListener('keydown', (ev) => {
    unlockAudio();
    const tag = ev.target && ev.target.tagName;
    const name = keyName(ev.key);
    if (tag === 'INPUT') {
      if (name !== 'Escape' && name !== 'Return') return;  // typing
      ev.preventDefault();
      ev.target.blur();
      key(name, access.fieldName());
      return;
    }
    if (tag === 'BUTTON' && (name === 'Space' || name === 'Return')) return;  // the focused button's own press
    if (ev.repeat && name !== 'Escape') return;
    if (key(name, '') || name === 'Escape' || name === 'Space') ev.preventDefault();
  });

  // The browser's back button is the device's back key: one entry is kept
  // pushed, and going back from it presses back and pushes it again.
  history.replaceState({ pubfruit: 'base' }, '');
  history.pushState({ pubfruit: 'game' }, '');
  window.addEventListener('popstate', () => {
    history.pushState({ pubfruit: 'game' }, '');
    back();
  });

  // ---- the accessible mirror (access.js) ----

  const access = window.pubfruitAccess;
  access.init({
    press: press,
    unlock: () => unlockAudio(),
    typed: (name, text) => Module.ccall('pf_text', null, ['string', 'string'], [name, text]),
  });
  function placeControls() { access.place(cssScale); }

  // A notice at the top of the page, until the player closes it.
  const noticeBar = document.getElementById('notice-bar');
  function say(text) {
    notice.textContent = text;
    notice.hidden = noticeBar.hidden = !text;
  }
  document.getElementById('notice-close').addEventListener('click', () => { notice.hidden = noticeBar.hidden = true; });

  // ---- installed and offline ----

  if ('serviceWorker' in navigator && window.isSecureContext) {
    const hadController = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (hadController) say('A new version of Pub Fruit is installed. It is used from the next start.');
    });
    navigator.serviceWorker.register('sw.js').catch((e) => console.log('pubfruit: no offline copy (' + e + ')'));
  }

  // The site's own settings, read before the game starts: settings.json
  // beside the page, {"links": {"website": "https://...", ...}}; none is fine.
  let siteLinks = {};
  function readSiteSettings() {
    addRunDependency('settings.json');
    window.fetch('settings.json', { cache: 'no-cache' })
      .then((r) => (r.ok ? r.json() : {}))
      .then((s) => { if (s && typeof s.links === 'object' && s.links) siteLinks = s.links; })
      .catch((e) => console.log('pubfruit: settings.json not read (' + e + ')'))
      .finally(() => removeRunDependency('settings.json'));
  }
  const link = (key) => (typeof siteLinks[key] === 'string' ? siteLinks[key] : '');

  let firstFrameAt = 0;
  // The last few thousand frames' script times (ms), read by the benchmark.
  const frameTimes = new Float64Array(4096);
  let frameCount = 0;
  window.Module = {
    page: {
      scale: () => scale,
      upload: upload,
      release: release,
      draw: draw,
      vibrated: (ms) => record.vibrations.push(ms),
      openLink: openLink,
      link: link,
      fetch: httpFetch,
      sampleRate: sampleRate,
      soundReady: soundReady,
      soundUpload: soundUpload,
      soundPlay: soundPlay,
      soundStop: soundStop,
      soundVolume: soundVolume,
      soundOnce: soundOnce,
      controls: access.controls,
      texts: access.texts,
      led: access.led,
      scene: (name) => { record.scene = name; document.body.dataset.scene = name; },
      frameTime: (ms) => { frameTimes[frameCount++ % frameTimes.length] = ms; },
      firstFrame: () => {
        firstFrameAt = performance.now();
        document.body.dataset.ready = 'true';
      },
    },
    preRun: [readSiteSettings],
    print: (t) => console.log(t),
    printErr: (t) => console.log(t),
    onRuntimeInitialized: () => {
      if (Module._pf_test) window.pubfruitTest = (line) => Module.ccall('pf_test', 'string', ['string'], [line]);
    },
  };
  window.pubfruitPage = {
    record: record,
    firstFrameAt: () => firstFrameAt,
    say: say,
    frameTimes: () => Array.from(frameTimes.subarray(0, Math.min(frameCount, frameTimes.length))),
    resetFrameTimes: () => { frameCount = 0; },
    controlRects: access.rects,
    // The next frame is drawn whole, as after a resize.
    redrawWhole: () => { lastLength = -1; },
    announced: access.announced,
  };
  layout();
})();

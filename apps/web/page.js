// The page around the game: the canvas and what the game's pictures become
// on it, touches and keys, WebAudio, fetch, the back button, the name
// input, the accessible mirror of the cabinet, and the service worker.
'use strict';
(function () {
  const W = 720, H = 1280;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const ui = document.getElementById('ui');
  const ledLine = document.getElementById('led');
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

  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const vw = window.innerWidth, vh = window.innerHeight;
    // The whole cabinet in view: it fills a portrait phone and is
    // letterboxed on a landscape screen.
    cssScale = Math.min(vw / W, vh / H);
    const cw = W * cssScale, ch = H * cssScale;
    for (const el of [canvas, ui]) {
      el.style.width = cw + 'px';
      el.style.height = ch + 'px';
      el.style.left = (vw - cw) / 2 + 'px';
      el.style.top = (vh - ch) / 2 + 'px';
    }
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
  // from index at, n floats): a frame makes no garbage here.
  function draw(heap, at, n) {
    record.frames++;
    if (unchanged(heap, at, n)) { record.skipped++; return; }
    if (lastCmds.length < n) lastCmds = new Float32Array(n * 2);
    for (let i = 0; i < n; i++) lastCmds[i] = heap[at + i];
    lastLength = n;
    const cmds = lastCmds;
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
      }
    }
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

  function openLink(url) {
    record.links.push(url);
    const w = window.open(url, '_blank', 'noopener,noreferrer');
    if (w) w.opener = null;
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
  // No page scroll, zoom or long-press menu while playing.
  for (const type of ['touchstart', 'touchmove', 'gesturestart', 'contextmenu', 'dblclick'])
    document.addEventListener(type, (ev) => { if (ev.target.tagName !== 'INPUT') ev.preventDefault(); }, { passive: false });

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
      key(name, inputFor);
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

  // ---- the accessible mirror: buttons, the name field, the LED line ----

  let controls = [];
  const buttons = new Map();
  let input = null, inputFor = '';
  function placeControls() {
    for (const c of controls) {
      const el = c.k === 't' ? input : buttons.get(c.n);
      if (!el) continue;
      el.style.left = c.x * cssScale + 'px';
      el.style.top = c.y * cssScale + 'px';
      el.style.width = c.w * cssScale + 'px';
      el.style.height = c.h * cssScale + 'px';
      if (c.k === 't') el.style.fontSize = Math.max(12, c.h * cssScale * 0.45) + 'px';
    }
  }
  function setControls(json) {
    controls = JSON.parse(json);
    const seen = new Set();
    for (const c of controls) {
      if (c.k === 't') {
        if (!input) {
          input = document.createElement('input');
          input.type = 'text';
          input.placeholder = 'Enter Name';
          input.autocomplete = 'off';
          input.maxLength = 24;  // the boards take 24 bytes; the panel says when a name is longer
          input.setAttribute('aria-label', 'Player name');
          input.addEventListener('input', () => Module.ccall('pf_text', null, ['string', 'string'], [inputFor, input.value]));
          ui.appendChild(input);
        }
        if (inputFor !== c.n || document.activeElement !== input) {
          const text = c.t === 'Enter Name' ? '' : c.t;
          if (input.value !== text) input.value = text;
        }
        inputFor = c.n;
        input.hidden = false;
        seen.add('#input');
        continue;
      }
      let el = buttons.get(c.n);
      if (!el) {
        el = document.createElement('button');
        el.type = 'button';
        el.className = 'control';
        el.dataset.name = c.n;
        el.addEventListener('click', () => { unlockAudio(); press(c.n); });
        buttons.set(c.n, el);
        ui.appendChild(el);
      }
      el.setAttribute('aria-label', c.l);
      el.setAttribute('aria-disabled', c.e ? 'false' : 'true');
      if (c.lit === null) el.removeAttribute('data-lit');
      else el.dataset.lit = c.lit ? 'true' : 'false';
      el.title = c.l + (c.lit === true ? ' (lit)' : '') + (c.e ? '' : ' (not available)');
      seen.add(c.n);
    }
    for (const [n, el] of buttons) if (!seen.has(n)) { el.remove(); buttons.delete(n); }
    if (input && !seen.has('#input')) input.hidden = true;
    placeControls();
  }
  function setLed(text) { ledLine.textContent = text.trim(); }

  function say(text) {
    notice.textContent = text;
    notice.hidden = !text;
  }

  // ---- installed and offline ----

  if ('serviceWorker' in navigator && window.isSecureContext) {
    const hadController = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (hadController) say('A new version of Pub Fruit is installed. It is used from the next start.');
    });
    navigator.serviceWorker.register('sw.js').catch((e) => console.log('pubfruit: no offline copy (' + e + ')'));
  }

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
      fetch: httpFetch,
      sampleRate: sampleRate,
      soundReady: soundReady,
      soundUpload: soundUpload,
      soundPlay: soundPlay,
      soundStop: soundStop,
      soundVolume: soundVolume,
      soundOnce: soundOnce,
      controls: setControls,
      led: setLed,
      scene: (name) => { record.scene = name; document.body.dataset.scene = name; },
      frameTime: (ms) => { frameTimes[frameCount++ % frameTimes.length] = ms; },
      firstFrame: () => {
        firstFrameAt = performance.now();
        document.body.dataset.ready = 'true';
      },
    },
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
    controlRects: () => controls.map((c) => ({ n: c.n, x: c.x, y: c.y, w: c.w, h: c.h })),
  };
  layout();
})();

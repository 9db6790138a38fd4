// The page's life around the stored record: one tab holds the game (the
// Web Locks API, or a BroadcastChannel handshake where it is missing), the
// game is loaded only in that tab, it saves whenever the page is hidden or
// left, and what it says about the record is shown on the page.
'use strict';
(function () {
  const NAME = 'pubfruit.game';
  const OTHER_TAB = 'The game is open in another tab';
  const page = window.pubfruitPage;
  let loaded = false;
  // What a save on hiding cost (ms), read by the benchmark and the tests.
  const saveTimes = [];

  Module.page.notice = (text) => page.say(text);

  // Only the tab that holds the game loads it: a second tab never reads or
  // writes the record until the first is closed.
  function load() {
    if (loaded) return;
    loaded = true;
    if (document.body.dataset.tab === 'waiting') page.say('');
    document.body.dataset.tab = 'holding';
    const s = document.createElement('script');
    s.src = 'pubfruit.js';
    s.async = true;
    document.body.appendChild(s);
  }
  function wait() {
    document.body.dataset.tab = 'waiting';
    page.say(OTHER_TAB);
  }

  const forever = () => new Promise(() => {});
  function holdByLocks() {
    navigator.locks.request(NAME, { ifAvailable: true }, (lock) => {
      if (lock) { load(); return forever(); }
      wait();
      // Granted when the other tab closes.
      navigator.locks.request(NAME, () => { load(); return forever(); });
      return undefined;
    }).catch(load);
  }

  // Without Web Locks: a tab claims the game and waits a moment; the holder,
  // or an earlier claim (the smaller number), answers and the claimer waits,
  // claiming again when the holder says it has gone and every second (a
  // closing page's last word may not arrive).
  function holdByChannel() {
    const channel = new BroadcastChannel(NAME);
    const me = Math.random();
    let state = 'claiming';
    let timer = 0;
    const claim = () => {
      state = 'claiming';
      channel.postMessage({ claim: me });
      clearTimeout(timer);
      timer = setTimeout(() => {
        if (state !== 'claiming') return;
        state = 'holding';
        load();
      }, 250);
    };
    channel.onmessage = (ev) => {
      const m = ev.data || {};
      if (m.claim !== undefined && (state === 'holding' || (state === 'claiming' && me < m.claim)))
        channel.postMessage({ taken: m.claim });
      else if (m.taken === me && state === 'claiming') {
        state = 'waiting';
        wait();
        setTimeout(() => { if (state === 'waiting') claim(); }, 1000);
      }
      else if (m.gone && state === 'waiting') claim();
    };
    window.addEventListener('pagehide', () => { if (state === 'holding') channel.postMessage({ gone: true }); });
    claim();
  }

  // Saved on hiding and on leaving: a phone may close a hidden page without
  // another event.
  function save() {
    if (!loaded || !Module.calledRun || !Module._pf_hidden) return;
    const t = performance.now();
    Module._pf_hidden();
    saveTimes.push(performance.now() - t);
    if (saveTimes.length > 1000) saveTimes.shift();
  }
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') save(); });
  window.addEventListener('pagehide', save);

  page.saveTimes = () => saveTimes.slice();
  page.save = save;

  if (navigator.locks && navigator.locks.request) holdByLocks();
  else if (window.BroadcastChannel) holdByChannel();
  else load();
})();

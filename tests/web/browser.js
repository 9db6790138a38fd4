// What the browser tests and the web benchmark share: a Chromium that talks
// to nothing but this machine, and the accessibility checks of the page.
'use strict';
const fs = require('fs');
const path = require('path');

function findChromium() {
  if (process.env.PUBFRUIT_CHROMIUM) return process.env.PUBFRUIT_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('no Chromium found: install it (scripts/setup.sh) or set PUBFRUIT_CHROMIUM');
}

// Without these Chromium looks up update, sync and autofill services.
const QUIET = ['--disable-background-networking', '--disable-component-update', '--no-pings', '--disable-sync',
  '--disable-default-apps', '--metrics-recording-only'];

function launchOptions() {
  const args = QUIET.concat(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []);
  return { executablePath: findChromium(), args };
}

// Every request not to this machine is aborted; the aborted ones are kept
// so a test can say none was made.
async function keepLocal(context) {
  const refused = [];
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname) || url.protocol === 'data:' || url.protocol === 'blob:')
      return route.continue();
    refused.push(url.href);
    return route.abort();
  });
  return refused;
}

// axe-core's violations on the page as it stands: [{id, nodes}].
async function axeViolations(page) {
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  return page.evaluate(async () => {
    const r = await window.axe.run(document);
    return r.violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 4) }));
  });
}

// The buttons the accessibility tree holds: [{name, pressed, disabled}].
async function treeButtons(page) {
  const snap = await page.accessibility.snapshot({ interestingOnly: true });
  const out = [];
  (function walk(n) {
    if (!n) return;
    if (n.role === 'button' || n.role === 'togglebutton' || n.role === 'textbox')
      out.push({ name: n.name, pressed: n.pressed, disabled: !!n.disabled, role: n.role });
    for (const c of n.children || []) walk(c);
  })(snap);
  return out;
}

// Every change of the live region from now on, with its time: read by
// liveRegionChanges(page).
async function watchLiveRegion(page) {
  await page.evaluate(() => {
    const led = document.getElementById('led');
    window.__liveChanges = [];
    new MutationObserver(() => window.__liveChanges.push({ at: performance.now(), text: led.textContent }))
      .observe(led, { childList: true, characterData: true, subtree: true });
  });
}
const liveRegionChanges = (page) => page.evaluate(() => window.__liveChanges.slice());

module.exports = { findChromium, launchOptions, keepLocal, axeViolations, treeButtons, watchLiveRegion, liveRegionChanges };

// Where a web frame's script time goes (not a test): the spinning machine
// of bench.js under Chromium's sampling profiler, each tick of the game's
// main loop cut out of the samples, and the slowest ticks' time split by
// the functions on their stacks (inclusive) beside all ticks' share.
// Function names need a site linked with --profiling-funcs:
//   emcmake cmake -S . -B build/web-prof -DCMAKE_BUILD_TYPE=Release \
//     -DPUBFRUIT_WEB_OUT=$PWD/build/web-prof/out -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs
//   cmake --build build/web-prof --target pubfruit-web-test-site
//   node tests/web/profile.js build/web-prof/out/test-site [SECONDS] [TICK_FUNCTION]
// PROFILE_SELF=1 counts each function's own time, PROFILE_DUMP=FILE keeps
// the profile (Chromium's .cpuprofile).
'use strict';
const path = require('path');
const { chromium } = require('playwright-core');
const { serve } = require('./server.js');
const { launchOptions, keepLocal } = require('./harness.js');

const site = path.resolve(process.argv[2] || path.join(__dirname, '../../build/web/test-site'));
const seconds = Number(process.argv[3] || 10);
const tickName = process.argv[4] || 'main::$_0';

// The profile's samples as stacks of function names, with their times (µs).
function stacks(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const stackOf = new Map();
  const names = (id) => {
    if (stackOf.has(id)) return stackOf.get(id);
    const out = [];
    for (let at = id; at !== undefined; at = parent.get(at)) out.push(byId.get(at).callFrame.functionName || '(anon)');
    stackOf.set(id, out);
    return out;
  };
  let t = profile.startTime;
  return profile.samples.map((id, i) => ({ t: (t += profile.timeDeltas[i]), stack: names(id) }));
}

// Consecutive samples inside the tick function, split where the tick leaves
// the stack; each tick's duration is the span of its samples.
function ticks(samples) {
  const out = [];
  let cur = null;
  for (let i = 0; i < samples.length; i++) {
    const inside = samples[i].stack.some((f) => f.includes(tickName));
    if (!inside) { cur = null; continue; }
    if (!cur) { cur = { start: samples[i].t, samples: [] }; out.push(cur); }
    const dt = i + 1 < samples.length ? samples[i + 1].t - samples[i].t : 0;
    cur.samples.push({ dt, stack: samples[i].stack });
    cur.end = samples[i].t + dt;
  }
  return out.map((k) => ({ ...k, us: k.samples.reduce((a, s) => a + s.dt, 0) }));
}

// Time by function: on the stack anywhere (inclusive), or on top (self,
// PROFILE_SELF=1).
function inclusive(list) {
  const by = new Map();
  let all = 0;
  for (const k of list)
    for (const s of k.samples) {
      all += s.dt;
      for (const f of process.env.PROFILE_SELF ? [s.stack[0]] : new Set(s.stack)) by.set(f, (by.get(f) || 0) + s.dt);
    }
  return { all, by };
}

(async () => {
  const { server, port } = await serve(site);
  const browser = await chromium.launch(launchOptions());
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  await keepLocal(context);
  const page = await context.newPage();
  await page.goto('http://127.0.0.1:' + port + '/');
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  const hook = (l) => page.evaluate((x) => JSON.parse(window.pubfruitTest(x)), l);
  for (const l of ['store set firstrun int 1', 'store set credits int 500', 'store set game_type str normal',
    'store set currency_selection str gbp', 'start Main']) await hook(l);
  await page.waitForTimeout(1000);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 50 });
  await cdp.send('Profiler.start');
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const b = await page.locator('#ui button[data-name="StartButton"]').boundingBox();
    await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
    await page.waitForTimeout(400);
  }
  const { profile } = await cdp.send('Profiler.stop');
  await browser.close();
  server.close();

  if (process.env.PROFILE_DUMP) require("fs").writeFileSync(process.env.PROFILE_DUMP, JSON.stringify(profile));
  const all = ticks(stacks(profile)).sort((a, b) => b.us - a.us);
  const slow = all.slice(0, Math.max(1, Math.round(all.length * 0.02)));
  const a = inclusive(all), s = inclusive(slow);
  const ms = (us) => (us / 1000).toFixed(2);
  console.log(all.length + ' ticks sampled, ' + ms(a.all / all.length) + ' ms each on average; the slowest ' + slow.length +
    ': ' + ms(s.all / slow.length) + ' ms each (from ' + ms(slow[slow.length - 1].us) + ' ms)');
  console.log('share of the slowest ticks | share of all ticks | function (' + (process.env.PROFILE_SELF ? 'self' : 'inclusive') + ')');
  const rows = [...s.by.entries()].sort((x, y) => y[1] - x[1]).slice(0, Number(process.env.PROFILE_ROWS || 45));
  for (const [f, us] of rows)
    console.log(((100 * us) / s.all).toFixed(1).padStart(6) + ' % | ' + ((100 * (a.by.get(f) || 0)) / a.all).toFixed(1).padStart(6) +
      ' % | ' + f.slice(0, 150));
})();

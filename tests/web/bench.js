// Measures the web build (not a test): what the first load transfers
// (gzip, as the server sends it), the time to the first frame, the script
// time of a frame on the machine scene while it spins (p50/p99), the cost
// of a save on hiding, and the page's memory (JS heap and the game's linear memory).
//   node bench.js [SITE_DIR]
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');
const { serve } = require('./server.js');

const site = path.resolve(process.argv[2] || path.join(__dirname, '../../build/web/test-site'));
function findChromium() {
  if (process.env.PUBFRUIT_CHROMIUM) return process.env.PUBFRUIT_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome'])
    for (const dir of (process.env.PATH || '').split(':')) if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error('no Chromium found (PUBFRUIT_CHROMIUM)');
}
const pct = (v, p) => { const s = v.slice().sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.round(p * (s.length - 1)))]; };

(async () => {
  const { server, port } = await serve(site);
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  const browser = await chromium.launch({ executablePath: findChromium(), args });
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  const sizes = [];
  page.on('requestfinished', async (req) => {
    const s = await req.sizes().catch(() => null);
    const r = await req.response();
    if (s && r) sizes.push({ url: req.url().replace(/^https?:\/\/[^/]+/, ''), bytes: s.responseBodySize + s.responseHeadersSize });
  });
  const t0 = Date.now();
  await page.goto('http://127.0.0.1:' + port + '/');
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  const wall = Date.now() - t0;
  const firstFrame = await page.evaluate(() => window.pubfruitPage.firstFrameAt());
  await page.waitForTimeout(1500);  // the service worker's own copy is not the page's load
  const firstLoad = sizes.filter((s) => !s.url.startsWith('/android/'));
  const total = firstLoad.reduce((a, s) => a + s.bytes, 0);

  // The machine scene, spinning: Start pressed again whenever it is lit.
  const hook = (l) => page.evaluate((x) => JSON.parse(window.pubfruitTest(x)), l);
  for (const l of ['store set firstrun int 1', 'store set credits int 500', 'store set game_type str normal',
    'store set currency_selection str gbp', 'start Main']) await hook(l);
  await page.waitForTimeout(1000);
  const spin = async (ms) => {
    await page.evaluate(() => window.pubfruitPage.resetFrameTimes());
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const b = await page.locator('#ui button[data-name="StartButton"]').boundingBox();
      await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
      await page.waitForTimeout(400);
    }
    return page.evaluate(() => window.pubfruitPage.frameTimes());
  };
  // The first seconds paint and synthesize what the machine shows and
  // plays for the first time; the second window is the machine warmed up.
  const cold = await spin(10000);
  const times = await spin(10000);
  // A save on hiding: the machine's record written whole to localStorage
  // (a field changed before each, so every save writes).
  const saves = await page.evaluate((n) => {
    for (let i = 0; i < n; i++) {
      window.pubfruitTest('set credits ' + (400 + (i % 50)));
      window.pubfruitPage.save();
    }
    return window.pubfruitPage.saveTimes().slice(-n);
  }, 200);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await cdp.send('HeapProfiler.collectGarbage');
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const wasm = await page.evaluate(() => (window.Module && Module.HEAPU8 ? Module.HEAPU8.length : 0));
  console.log('first load transferred (gzip): ' + (total / 1024).toFixed(0) + ' KiB in ' + firstLoad.length + ' files');
  for (const s of firstLoad.sort((a, b) => b.bytes - a.bytes)) console.log('  ' + s.url + ' ' + (s.bytes / 1024).toFixed(1) + ' KiB');
  console.log('first frame: ' + firstFrame.toFixed(0) + ' ms after navigation start (' + wall + ' ms from goto to ready)');
  console.log('frame script time on the spinning machine, first 10 s, ' + cold.length + ' frames: p50 ' +
    pct(cold, 0.5).toFixed(3) + ' ms, p99 ' + pct(cold, 0.99).toFixed(3) + ' ms, max ' + pct(cold, 1).toFixed(3) + ' ms');
  console.log('frame script time on the spinning machine, next 10 s, ' + times.length + ' frames: p50 ' + pct(times, 0.5).toFixed(3) +
    ' ms, p99 ' + pct(times, 0.99).toFixed(3) + ' ms, max ' + pct(times, 1).toFixed(3) + ' ms');
  console.log('a save on hiding, ' + saves.length + ' saves: p50 ' + pct(saves, 0.5).toFixed(3) + ' ms, p99 ' +
    pct(saves, 0.99).toFixed(3) + ' ms, max ' + pct(saves, 1).toFixed(3) + ' ms');
  console.log('memory: JS heap used ' + (metrics.JSHeapUsedSize / 1048576).toFixed(1) + ' MiB (of ' +
    (metrics.JSHeapTotalSize / 1048576).toFixed(1) + '), game memory ' + (wasm / 1048576).toFixed(1) + ' MiB');
  await browser.close();
  server.close();
})();

// The README's pictures of the web game: the machine on a phone upright
// (390 x 844 CSS px at 3x) and held sideways (844 x 390), as the page shows
// them, from the test site (its hook sets the record).
//   node shots.js TEST_SITE_DIR OUT_DIR
'use strict';
const path = require('path');
const { chromium } = require('playwright-core');
const { serve } = require('./server.js');
const { launchOptions, keepLocal } = require('./harness.js');

const RECORD = ['store set firstrun int 1', 'store set sound_status str on', 'store set playername str Jo',
  'store set credits int 50', 'store set money_in str 200', 'store set money_out str 160', 'store set hopper str 250',
  'store set game_type str normal', 'store set currency_selection str gbp'];

(async () => {
  const site = path.resolve(process.argv[2]), out = path.resolve(process.argv[3]);
  const { server, port } = await serve(site);
  const browser = await chromium.launch(launchOptions());
  try {
    for (const [name, width, height] of [['phone', 390, 844], ['landscape', 844, 390]]) {
      const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
      await keepLocal(context);
      const page = await context.newPage();
      await page.goto('http://127.0.0.1:' + port + '/');
      await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
      const hook = (l) => page.evaluate((line) => window.pubfruitTest(line), l);
      await hook('pause');
      for (const l of RECORD) await hook(l);
      await hook('start Main');
      await hook('frames 60');
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(out, name + '.png') });
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });

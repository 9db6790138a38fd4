// Plays the web build in a phone-sized Chromium with touch: a spin read from
// the aria-live LED line, a scripted win counted into the bank and moved to
// credits, a nudge, the keyboard, the back button, the record kept over a
// reload, an offline start, and pictures checked against the desktop's; what
// a screen reader is given (names, states, the live region's pace, axe-core)
// and a landscape phone. Nothing is fetched from outside this machine.
//   node web_test.js SITE_DIR [DESKTOP_PROGRAM]
// Chromium comes from PUBFRUIT_CHROMIUM or the PATH (chromium, chromium-browser).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');
const { serve } = require('./server.js');
const { launchOptions, keepLocal, until } = require('./harness.js');
const { axeViolations, treeButtons, watchLiveRegion, liveRegionChanges } = require('./access_checks.js');

const site = path.resolve(process.argv[2] || path.join(__dirname, '../../build/web/test-site'));
const desktop = process.argv[3] || process.env.PUBFRUIT_DESKTOP || path.join(__dirname, '../../build/release/pubfruit');
const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'pubfruit-web-'));

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
}

// The game's words through the test hook.
async function hook(page, line) {
  const answer = await page.evaluate((l) => window.pubfruitTest(l), line);
  const parsed = JSON.parse(answer);
  if (parsed.error) throw new Error(line + ': ' + parsed.error);
  return parsed;
}
const field = async (page, name) => (await hook(page, 'get ' + name)).value;

async function controlBox(page, name) {
  const el = page.locator('#ui button[data-name="' + name + '"]');
  await el.waitFor({ state: 'attached', timeout: 10000 });
  return el.boundingBox();
}
// A finger on a control, where the page shows it.
async function tap(page, name) {
  const b = await controlBox(page, name);
  await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
}
const ledText = (page) => page.locator('#led').textContent();
const enabled = (page, name) =>
  page.locator('#ui button[data-name="' + name + '"]').getAttribute('aria-disabled').then((v) => v === 'false');

async function ready(page) {
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
}

// The store and reels of the winning spin: three cherries pay 2.00.
const WIN_RECORD = [
  'store set firstrun int 1', 'store set sound_status str on', 'store set credits int 50', 'store set money_in str 200',
  'store set money_out str 160', 'store set hopper str 250', 'store set game_type str normal', 'store set playername str Jo',
  'store set reel1pos int 9', 'store set reel2pos int 1', 'store set reel3pos int 1', 'store set win_bank str 60',
  'store set bank str 0', 'store set currency_selection str gbp',
];

// The desktop's picture after a console-like script, 720 x 1280.
function desktopShot(name, lines) {
  const dir = path.join(shots, 'desktop-' + name);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'script.txt'), lines.join('\n') + '\n');
  const png = path.join(shots, name + '-desktop.png');
  execFileSync(desktop, ['--script', path.join(dir, 'script.txt'), '--screenshot', png, '--after', '0', '--mute'], {
    env: Object.assign({}, process.env, { SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy', XDG_DATA_HOME: dir, XDG_CONFIG_HOME: dir }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  return png;
}

// The words the buttons of the menu and the machine show on their faces.
const MENU_WORDS = ['quick game', 'challenge', 'weekly', 'all time', 'statistics', 'on', 'off', 'how to play',
  'web site', 'face book', 'twitter', 'more games'];
const MACHINE_WORDS = ['transfer', 'pay table', 'hold', 'cancel', 'menu', 'options', 'start', 'how to play'];

// What a screen reader is given of a screen: every button named by the
// words its face shows, no control that is not meant to be found, and no
// axe-core violation.
async function accessible(page, where, words) {
  const buttons = (await treeButtons(page)).filter((b) => b.role !== 'textbox');
  const names = buttons.map((b) => b.name.toLowerCase());
  const strange = names.filter((n) => !words.includes(n));
  check(buttons.length > 0 && strange.length === 0,
    where + ': every button is named by the words it shows (' + JSON.stringify(names) + ')');
  const hidden = names.filter((n) => /reset|debug|cheat|screw|logo/.test(n));
  check(hidden.length === 0, where + ': no hidden control is announced (' + JSON.stringify(hidden) + ')');
  const violations = await axeViolations(page);
  check(violations.length === 0, where + ': axe-core finds nothing (' + JSON.stringify(violations) + ')');
}

// The live region over a win: settled messages only, at most one a second.
function livePace(changes, from, to) {
  const texts = changes.map((c) => c.text);
  let closest = Infinity;
  for (let i = 1; i < changes.length; i++) closest = Math.min(closest, changes[i].at - changes[i - 1].at);
  const seconds = (to - from) / 1000;
  check(changes.length >= 1 && changes.length <= Math.ceil(seconds) + 1 && closest >= 950,
    'the live region changed ' + changes.length + ' times in ' + seconds.toFixed(1) + ' s, at least ' +
    (closest === Infinity ? '-' : closest.toFixed(0)) + ' ms apart: ' + JSON.stringify(texts));
  check(texts.includes("YOU'VE WON \u00a32.00") && texts.every((t) => t.trim() === t && !/WINNER|[_=*+]/.test(t)),
    'the live region reads the win and none of its animation: ' + JSON.stringify(texts));
}

// A landscape phone: the machine's buttons stay a finger wide, and a hint to
// turn the phone can be dismissed.
async function landscape(browser, base) {
  const ctx = await browser.newContext({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
  await keepLocal(ctx);
  const page = await ctx.newPage();
  await page.goto(base);
  await ready(page);
  await hook(page, 'pause');
  for (const l of WIN_RECORD) await hook(page, l);
  await hook(page, 'start Main');
  await hook(page, 'frames 10');
  const hint = page.locator('#rotate-hint');
  check(await hint.isVisible(), 'a landscape phone shows a hint to turn it upright');
  const small = [];
  for (const name of ['StartButton', 'MenuButton', 'HoldButton1', 'HowToPlayButton', 'TransferButton']) {
    const b = await controlBox(page, name);
    if (Math.min(b.width, b.height) < 44) small.push(name + ' ' + b.width.toFixed(0) + 'x' + b.height.toFixed(0));
  }
  check(small.length === 0, 'in landscape every button is at least 44 CSS px: ' + JSON.stringify(small));
  await page.locator('#rotate-ok').click();
  check(!(await hint.isVisible()), 'the rotate hint goes when dismissed');
  await page.screenshot({ path: path.join(shots, 'landscape-web.png') });
  await ctx.close();
}

// Both pictures shrunk to a quarter of the layout, compared region by
// region (the page's controls and a few areas); the regions that differ
// are named.
async function comparePictures(page, moment, webPng, deskPng) {
  const regions = [{ n: 'whole screen', x: 0, y: 0, w: 720, h: 1280 }, { n: 'LED display', x: 0, y: 110, w: 720, h: 60 },
    { n: 'reel window', x: 150, y: 190, w: 560, h: 420 }];
  const controls = await page.evaluate(() => Array.from(document.querySelectorAll('#ui button')).map((b) => b.dataset.name));
  const boxes = await page.evaluate(() => window.pubfruitPage.controlRects());
  for (const c of boxes) if (controls.includes(c.n) && c.w >= 8 && c.h >= 8) regions.push(c);
  const result = await page.evaluate(async ({ a, b, regions }) => {
    const load = (src) => new Promise((res, rej) => { const i = new Image(); i.onload = () => res(i); i.onerror = rej; i.src = src; });
    const [ia, ib] = await Promise.all([load(a), load(b)]);
    const W = 180, H = 320, k = W / 720;
    const c = document.createElement('canvas');
    c.width = W; c.height = H;
    const x = c.getContext('2d');
    x.drawImage(ia, 0, 0, W, H);
    const da = x.getImageData(0, 0, W, H).data;
    x.clearRect(0, 0, W, H);
    x.drawImage(ib, 0, 0, W, H);
    const db = x.getImageData(0, 0, W, H).data;
    return regions.map((r) => {
      let sum = 0, n = 0;
      for (let yy = Math.floor(r.y * k); yy < Math.min(H, Math.ceil((r.y + r.h) * k)); yy++)
        for (let xx = Math.floor(r.x * k); xx < Math.min(W, Math.ceil((r.x + r.w) * k)); xx++) {
          const i = (yy * W + xx) * 4;
          sum += Math.abs(da[i] - db[i]) + Math.abs(da[i + 1] - db[i + 1]) + Math.abs(da[i + 2] - db[i + 2]);
          n += 3;
        }
      return { n: r.n, diff: n ? sum / n : 0 };
    });
  }, { a: 'data:image/png;base64,' + fs.readFileSync(webPng).toString('base64'),
       b: 'data:image/png;base64,' + fs.readFileSync(deskPng).toString('base64'), regions });
  const worst = result.slice().sort((p, q) => q.diff - p.diff);
  const bad = worst.filter((r) => r.diff > (r.n === 'whole screen' ? 6 : 28));
  check(bad.length === 0, 'the ' + moment + ' looks as on the desktop' +
    (bad.length ? ': differs in ' + bad.map((r) => r.n + ' (' + r.diff.toFixed(1) + ')').join(', ') + ' (see ' + shots + ')'
                : ' (largest region difference ' + worst[0].n + ' ' + worst[0].diff.toFixed(1) + ' of 255)'));
}

// A stand-in for the leaderboard service: scores are recorded, boards list
// three players.
function service(pathname, fields) {
  if ((pathname === '/android/weekly.php' || pathname === '/android/alltime.php') && fields.has('score')) return '0:Score recorded';
  if (pathname === '/android/weekly.php' || pathname === '/android/alltime.php') return '0:Sam=40:Jo=12:Al=3';
  return null;
}

async function main() {
  const started = Date.now();
  const { server, log: serviceLog } = await serve(site, { service }).then((s) => { global.port = s.port; return s; });
  const base = 'http://127.0.0.1:' + global.port + '/';
  // Nothing leaves the machine: Chromium's own traffic is switched off and
  // every request to another host is refused.
  const browser = await chromium.launch(launchOptions());
  const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };
  let refused = [];
  try {
    const context = await browser.newContext(phone);
    refused = await keepLocal(context);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // The site's settings file sets one link; the others stay unset.
    await page.route('**/settings.json', (r) => r.fulfill({ contentType: 'application/json',
      body: JSON.stringify({ links: { website: 'http://127.0.0.1:9/maker' } }) }));
    await page.goto(base);
    await ready(page);

    // --- the test site's words are the console's, with its limits and answers ---
    const raw = (line) => page.evaluate((l) => JSON.parse(window.pubfruitTest(l)), line);
    for (const [line, want] of [['frames abc', 'frames needs a count from 0 to 5184000'],
      ['wait 1e300', 'wait needs seconds from 0 to 86400'], ['nonsense', 'unknown command nonsense'],
      ['store set credits int many', 'store set KEY int N needs a whole number']]) {
      const a = await raw(line);
      check(typeof a.error === 'string' && a.error.startsWith(want), '"' + line + '" is refused as the console refuses it (' +
        JSON.stringify(a) + ')');
    }
    await hook(page, 'pause');
    await hook(page, 'start Main');
    const tapped = await raw('tap StartButton');
    check(tapped.tap === 'StartButton' && (await raw('frames 40000')).t > 600 && (await raw('control Reel1')).symbol !== undefined,
      'tap, frames beyond 36000 and control answer as on the console');
    await hook(page, 'resume');

    // --- the menu, as on the desktop ---
    await hook(page, 'pause');
    await hook(page, 'store clear');
    await hook(page, 'start MainMenu');
    await hook(page, 'frames 60');
    await page.locator('#screen').screenshot({ path: path.join(shots, 'menu-web.png') });
    await comparePictures(page, 'menu', path.join(shots, 'menu-web.png'), desktopShot('menu', ['store clear', 'start MainMenu', 'wait 1']));
    await hook(page, 'resume');
    await accessible(page, 'the currency question', ['\u00a3 gbp', '$ usd', '\u20ac eur']);
    await controlBox(page, 'button_pound');
    check((await page.locator('#ui button[data-name="QuickGameButton"]').count()) === 0,
      'under the first-start currency panel the menu\'s buttons take no Tab and Enter');
    await tap(page, 'button_pound');
    await until('the menu buttons', () => page.locator('#ui button[data-name="QuickGameButton"]').count());
    // The first touch unlocks sound, and the menu's music, asked for before it, starts.
    const music = await until('the menu music', () => page.evaluate(() =>
      window.pubfruitPage.record.sounds.some((e) => e.op === 'play' && e.ch === 1)), 3000).catch(() => false);
    check(music, 'the menu music starts on the first touch');
    check((await enabled(page, 'WebsiteButton')) && !(await enabled(page, 'TwitterButton')),
      'the site\'s settings.json sets the web site link; a link it does not set is disabled');
    await accessible(page, 'the menu', MENU_WORDS);

    // --- a quick game by touch: Start, the LED line, Start back, one credit down ---
    await tap(page, 'QuickGameButton');
    await until('the machine', () => page.evaluate(() => document.body.dataset.scene === 'Main'));
    await until('Start lit', () => enabled(page, 'StartButton'));
    const credits = await field(page, 'credits');
    await tap(page, 'StartButton');
    const seen = new Set();
    await until('Start back after the spin', async () => {
      seen.add(await ledText(page));
      return (await field(page, 'credits')) === credits - 1 && (await enabled(page, 'StartButton'));
    }).catch((e) => check(false, e.message));
    check((await field(page, 'credits')) === credits - 1, 'a touch on Start spends one credit (' + credits + ' -> ' +
      (await field(page, 'credits')) + ')');
    // A message is read out once it has settled on the display.
    seen.add(await until('the live region', async () => (await ledText(page)) || '', 3000).catch(() => ''));
    check(seen.size >= 1 && [...seen].some((t) => t.length > 0), 'the LED line is read out in the live region: ' +
      JSON.stringify([...seen].slice(0, 4)));
    await accessible(page, 'the machine', MACHINE_WORDS);
    // A held reel's button says it is pressed.
    await hook(page, 'pause');
    await hook(page, 'set hold2 true');
    await hook(page, 'frames 2');
    const holds = (await treeButtons(page)).filter((b) => b.name === 'Hold').map((b) => b.pressed);
    check(JSON.stringify(holds) === '[false,true,false]', 'the hold buttons say which reel is held: ' + JSON.stringify(holds));
    await hook(page, 'set hold2 false');
    await hook(page, 'resume');

    // --- a scripted win: pictures of the spin and the win, the bank, the transfer ---
    // From a cleared store, as the desktop's picture starts: the touch spin
    // above may have left a win or an offer under way in the record, which the
    // restart would finish before the scripted spin.
    await hook(page, 'pause');
    await hook(page, 'store clear');
    for (const l of WIN_RECORD) await hook(page, l);
    await hook(page, 'start Main');
    await hook(page, 'frames 30');
    await hook(page, 'rand 0 3 1');
    await tap(page, 'StartButton');
    await hook(page, 'frames 96');
    check((await field(page, 'reelone')) === 'cherry' && (await field(page, 'reelthree')) === 'cherry',
      'the scripted spin stops on three cherries');
    await page.locator('#screen').screenshot({ path: path.join(shots, 'spin-web.png') });
    const winScript = WIN_RECORD.concat(['start Main', 'wait 0.5', 'rand 0 3 1', 'tap StartButton', 'wait 1.6']);
    await comparePictures(page, 'stopped spin', path.join(shots, 'spin-web.png'), desktopShot('spin', winScript));
    let frames = 96;
    const WON = "YOU'VE WON \u00a32.00";
    while ((await field(page, 'displayline')).trim() !== WON && frames < 96 + 600) {
      await hook(page, 'frames 6');
      frames += 6;
    }
    await until('the win read out', async () => (await ledText(page)) === WON, 3000).catch(() => {});
    check((await ledText(page)) === WON, 'a screen reader hears "YOU\'VE WON \u00a32.00" (heard "' +
      (await ledText(page)) + '")');
    await page.locator('#screen').screenshot({ path: path.join(shots, 'win-web.png') });
    const winAt = WIN_RECORD.concat(['start Main', 'wait 0.5', 'rand 0 3 1', 'tap StartButton', 'frames ' + frames]);
    await comparePictures(page, 'win', path.join(shots, 'win-web.png'), desktopShot('win', winAt));
    // Since the spin each frame drew again only the part that changed; the
    // cabinet is what a whole frame draws, pixel for pixel (the canvas's
    // last row or column, which the cabinet only partly covers, aside).
    await page.evaluate(() => {
      const c = document.getElementById('screen');
      const s = c.width / 720;
      window.__cabinet = () => c.getContext('2d').getImageData(0, 0, Math.floor(720 * s), Math.floor(1280 * s)).data;
      window.__inParts = window.__cabinet();
      window.pubfruitPage.redrawWhole();
    });
    await hook(page, 'frames 0');
    const differ = await page.evaluate(() => {
      const whole = window.__cabinet();
      let n = 0;
      for (let i = 0; i < whole.length; i++) if (whole[i] !== window.__inParts[i]) n++;
      return n;
    });
    check(differ === 0, 'the cabinet drawn in parts since the spin is the whole frame, pixel for pixel (' + differ + ' values differ)');
    await hook(page, 'resume');
    await until('the win counted into the bank', async () => (await field(page, 'bank')) >= 2, 20000)
      .catch((e) => check(false, e.message));
    check((await field(page, 'bank')) === 2, 'the win of 2.00 is counted into the bank');
    await until('Start back after the win', () => enabled(page, 'StartButton'), 20000).catch(() => {});

    const before = await field(page, 'credits');
    await tap(page, 'TransferButton');
    await until('the transfer', async () => (await field(page, 'credits')) > before, 10000).catch(() => {});
    check((await field(page, 'credits')) > before, 'the transfer button turns the bank into credits (' + before +
      ' -> ' + (await field(page, 'credits')) + ')');

    // --- the same win in real time: what a screen reader hears ---
    await hook(page, 'pause');
    for (const l of WIN_RECORD) await hook(page, l);
    await hook(page, 'start Main');
    await hook(page, 'resume');
    await until('Start lit', () => enabled(page, 'StartButton'));
    await watchLiveRegion(page);
    const winStarted = await page.evaluate(() => performance.now());
    await hook(page, 'rand 0 3 1');
    await tap(page, 'StartButton');
    await until('the win counted', async () => (await field(page, 'bank')) === 2 && (await enabled(page, 'StartButton')), 20000)
      .catch((e) => check(false, e.message));
    await new Promise((r) => setTimeout(r, 1500));
    livePace(await liveRegionChanges(page), winStarted, await page.evaluate(() => performance.now()));

    // --- a nudge handed over and taken by touch ---
    await hook(page, 'pause');
    for (const l of ['store set credits int 50', 'store set game_type str normal', 'store set bank str 0',
      'store set win_bank str 15', 'store set reel1pos int 1', 'store set reel2pos int 1', 'store set reel3pos int 1']) await hook(page, l);
    await hook(page, 'start Main');
    await hook(page, 'frames 30');
    await hook(page, 'rand 3 1 0 0 1 0 0');
    await page.keyboard.press(' ');  // Space is Start
    await hook(page, 'frames 120');
    const nudges = await field(page, 'nudgenumber');
    check(nudges > 0, 'the scripted spin hands over nudges (' + nudges + ')');
    await hook(page, 'rand 0');
    await tap(page, 'HoldButton3');
    await hook(page, 'frames 30');
    check((await field(page, 'nudgenumber')) === nudges - 1 && (await field(page, 'reelthree')) === 'cherry',
      'a touch on the third button nudges reel 3 (to ' + (await field(page, 'reelthree')) + ')');
    await hook(page, 'resume');

    // --- keys through the game's one key map: nothing under an open panel,
    // Escape closes the panel first, T transfers ---
    await hook(page, 'pause');
    for (const l of ['store set credits int 50', 'store set game_type str normal', 'store set bank str 2',
      'store set win_bank str 0']) await hook(page, l);
    await hook(page, 'start Main');
    await hook(page, 'frames 60');
    for (const [open, panel] of [['OptionsButton', 'panel_options'], ['PayTableButton', 'wintable'], ['HowToPlayButton', 'panel_howto']]) {
      await tap(page, open);
      await hook(page, 'frames 2');
      const had = await field(page, 'credits');
      for (const k of [' ', 'Enter', '1', 't']) await page.keyboard.press(k);
      await hook(page, 'frames 2');
      check((await field(page, 'credits')) === had && (await hook(page, 'control ' + panel)).visible,
        'no key reaches the cabinet under ' + panel + ' (credits ' + had + ' -> ' + (await field(page, 'credits')) + ')');
      await page.keyboard.press('Escape');
      await hook(page, 'frames 2');
      check(!(await hook(page, 'control ' + panel)).visible && !(await hook(page, 'control panel_menu')).visible,
        'Escape closes ' + panel + ' and asks nothing');
    }
    const bankBefore = await field(page, 'bank');
    await page.keyboard.press('t');
    await hook(page, 'frames 120');
    check((await field(page, 'bank')) < bankBefore, 'T transfers the bank to credits (bank ' + bankBefore + ' -> ' +
      (await field(page, 'bank')) + ')');
    await page.keyboard.press('Escape');
    await hook(page, 'frames 2');
    check((await hook(page, 'control panel_menu')).visible, 'Escape with no panel open is the back key');
    await page.keyboard.press('Escape');
    await hook(page, 'frames 2');
    check(!(await hook(page, 'control panel_menu')).visible, 'and Escape closes the leave question again');
    await hook(page, 'resume');

    // --- the back button asks to leave ---
    await page.goBack();
    await until('the leave panel', async () => (await hook(page, 'control panel_menu')).visible, 5000)
      .catch((e) => check(false, e.message));
    check((await hook(page, 'control panel_menu')).visible, 'the browser\'s back button is the back key');
    check(page.url() === base, 'going back stays on the game');

    // --- the name field is a real input, "Enter Name" only its placeholder ---
    await hook(page, 'pause');
    for (const l of ['store clear', 'store set firstrun int 1', 'store set currency_selection str gbp']) await hook(page, l);
    await hook(page, 'start MainMenu');
    await hook(page, 'resume');
    await tap(page, 'ChallenegeButton');
    const input = page.locator('#ui input');
    await input.waitFor({ state: 'visible', timeout: 5000 }).catch(() => {});
    const shown = await input.isVisible().catch(() => false);
    check(shown && (await input.getAttribute('placeholder')) === 'Enter Name' && (await input.inputValue()) === '',
      'the name panel opens a text input whose "Enter Name" is a placeholder');
    if (shown) {
      await input.fill('Ann');
      check((await hook(page, 'control inputfield')).text === 'Ann', 'typed text reaches the name field');
      await input.press('Enter');
      const asked = await until('the name checked with the service', () => serviceLog.find((r) =>
        Object.values(r.fields).includes('Ann')), 5000).catch(() => null);
      check(!!asked, 'Enter in the name field submits it (' + JSON.stringify(asked) + ')');
    }

    // --- a challenge game against the service: the last credit, the score, the weekly board ---
    await hook(page, 'pause');
    for (const l of ['store set firstrun int 1', 'store set credits int 12', 'store set bank str 3.5', 'store set game_type str normal',
      'store set playername str Jo', 'store set currency_selection str gbp', 'store set money_in str 200',
      'store set money_out str 160', 'store set hopper str 250']) await hook(page, l);
    await hook(page, 'start MainMenu');
    await hook(page, 'resume');
    await tap(page, 'ChallenegeButton');
    await tap(page, 'button_start_challenege');
    await until('the challenge machine', () => page.evaluate(() => document.body.dataset.scene === 'Main'));
    check((await field(page, 'credits')) === 50, 'a challenge starts with 50 credits');
    await hook(page, 'pause');
    for (const l of ['set credits 1', 'set bank 12.5', 'set win_bank -1000']) await hook(page, l);
    await hook(page, 'resume');
    await until('Start lit', () => enabled(page, 'StartButton'));
    await tap(page, 'StartButton');
    const submitted = await until('the score sent to the service',
      () => serviceLog.find((r) => r.path === '/android/weekly.php' && r.fields.score !== undefined), 15000).catch(() => null);
    check(submitted && submitted.fields.score === '12' && submitted.fields.playername === 'Jo',
      'the last credit sends the score to the service (' + JSON.stringify(submitted && submitted.fields) + ')');
    await until('the score panel', async () => (await hook(page, 'control panel_leaderboard_score')).visible, 10000)
      .catch((e) => check(false, e.message));
    await tap(page, 'score_submit_highscore');
    await until('the weekly board', () => page.evaluate(() => document.body.dataset.scene === 'Leaderboard_Weekly'), 10000)
      .catch((e) => check(false, e.message));
    const fetched = await until('the board fetched', () => serviceLog.find((r) => r.path === '/android/weekly.php' &&
      r.fields.score === undefined), 10000).catch(() => null);
    check(!!fetched, 'the weekly board is fetched from the service after the challenge');
    await until('the board listed', () => page.locator('#texts p', { hasText: '#1' }).count(), 5000).catch(() => {});
    const rows = await page.locator('#texts p').allTextContents();
    check(rows.includes('#2 Jo \u00a312') && rows.includes('HOURS'),
      'a screen reader reads the board\'s rows and the countdown\'s captions: ' + JSON.stringify(rows.slice(0, 12)));
    await accessible(page, 'the weekly board', ['back']);

    // --- the record survives a reload ---
    await hook(page, 'store set credits int 37');
    await hook(page, 'store set bank str 4.5');
    await page.reload();
    await ready(page);
    const kept = (await hook(page, 'store get credits')).value;
    check(kept === 37 && (await hook(page, 'store get bank')).value === '4.5', 'a reload finds the record kept (credits ' + kept + ')');
    check(errors.length === 0, 'no script errors: ' + JSON.stringify(errors));

    // --- offline after the first visit ---
    await until('the offline copy', () => page.evaluate(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null), 10000)
      .catch((e) => check(false, e.message));
    await context.setOffline(true);
    await page.reload();
    await ready(page);
    await until('the quick game button', () => page.locator('#ui button[data-name="QuickGameButton"]').count());
    await tap(page, 'QuickGameButton');
    await until('the machine', () => page.evaluate(() => document.body.dataset.scene === 'Main'));
    await until('Start lit', () => enabled(page, 'StartButton'));
    const offCredits = await field(page, 'credits');
    await tap(page, 'StartButton');
    await until('a credit spent offline', async () => (await field(page, 'credits')) === offCredits - 1, 5000)
      .catch((e) => check(false, e.message));
    check((await field(page, 'credits')) === offCredits - 1, 'offline, a normal game still starts and spins');
    await context.setOffline(false);
    await context.close();

    await landscape(browser, base);

    // --- the release site has no test hook ---
    const release = path.join(site, '..', 'site');
    if (fs.existsSync(path.join(release, 'pubfruit.wasm'))) {
      const rs = await serve(release);
      const p2 = await (await browser.newContext(phone)).newPage();
      await p2.goto('http://127.0.0.1:' + rs.port + '/');
      await ready(p2);
      check(!(await p2.evaluate(() => typeof window.pubfruitTest === 'function')), 'the release page takes no test words');
      rs.server.close();
    }
  } catch (e) {
    check(false, 'the run went through: ' + (e && e.stack ? e.stack : e));
  } finally {
    await browser.close();
    server.close();
  }
  check(refused.length === 0, 'the page asked for nothing outside this machine: ' + JSON.stringify(refused.slice(0, 5)));
  if (failures.length) console.log('pictures in ' + shots);
  else fs.rmSync(shots, { recursive: true, force: true });
  console.log('web tests: ' + (failures.length ? failures.length + ' failed' : 'all passed') + ' in ' +
    ((Date.now() - started) / 1000).toFixed(1) + ' s');
  process.exit(failures.length ? 1 : 0);
}

main();

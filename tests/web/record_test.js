// The record in the browser when the page is closed at any moment: saved on
// hiding and leaving, kept over a reload mid-spin and mid-win, held by one
// tab (with Web Locks and without), a full storage said on screen with play
// going on, and a damaged record set aside and a new one started.
//   node record_test.js SITE_DIR
// Chromium comes from PUBFRUIT_CHROMIUM or the PATH. Nothing leaves the
// machine: every request not to 127.0.0.1 or localhost is aborted.
'use strict';
const path = require('path');
const { chromium } = require('playwright-core');
const { serve } = require('./server.js');
const { launchOptions, keepLocal, until } = require('./harness.js');

const site = path.resolve(process.argv[2] || path.join(__dirname, '../../build/web/test-site'));
const KEY = 'pubfruit.record';
const OTHER_TAB = 'The game is open in another tab';
const CANNOT_WRITE = 'Progress will not be kept: the saved game cannot be written';
const SET_ASIDE = 'The saved game could not be read: it is kept aside and a new game starts';

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
}

const soon = (what, fn, ms) => until(what, fn, ms).catch(() => false);

async function hook(page, line) {
  const parsed = JSON.parse(await page.evaluate((l) => window.pubfruitTest(l), line));
  if (parsed.error) throw new Error(line + ': ' + parsed.error);
  return parsed;
}
const stored = async (page, key) => (await hook(page, 'store get ' + key)).value;
const ready = (page) => page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
const noticeText = (page) => page.evaluate(() => {
  const n = document.getElementById('notice');
  return n.hidden ? '' : n.textContent;
});
// The record as the page left it in localStorage, read past the game.
const rawRecord = (page) => page.evaluate((k) => localStorage.getItem(k), KEY);
const allStorage = (page) => page.evaluate(() => JSON.stringify(Object.entries(localStorage).sort()));
function recordInt(text, key) {
  const line = (text || '').split('\n').find((l) => l.startsWith('i\t' + key + '\t'));
  return line === undefined ? null : Number(line.split('\t')[2]);
}
function recordStr(text, key) {
  const line = (text || '').split('\n').find((l) => l.startsWith('s\t' + key + '\t'));
  return line === undefined ? null : line.split('\t')[2];
}

// A quick game on the machine whose next spin is three cherries paying 2.00.
const WIN_GAME = [
  'store clear', 'store set firstrun int 1', 'store set sound_status str on', 'store set credits int 50',
  'store set money_in str 200', 'store set money_out str 160', 'store set hopper str 250', 'store set game_type str normal',
  'store set playername str Jo', 'store set reel1pos int 9', 'store set reel2pos int 1', 'store set reel3pos int 1',
  'store set win_bank str 60', 'store set bank str 0', 'store set totalspins int 7', 'store set currency_selection str gbp',
];
async function machineWithWinNext(page) {
  await hook(page, 'pause');
  for (const l of WIN_GAME) await hook(page, l);
  await hook(page, 'start Main');
  await hook(page, 'frames 30');
  await hook(page, 'rand 0 3 1');
}
// A finger on Start, where the page shows it.
async function tapStart(page) {
  const el = page.locator('#ui button[data-name="StartButton"]');
  await el.waitFor({ state: 'attached', timeout: 10000 });
  const b = await el.boundingBox();
  await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
}

function hideEvent(page) {
  return page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

async function saveOnHidingAndLeaving(context, base) {
  const page = await context.newPage();
  await page.goto(base);
  await ready(page);
  await machineWithWinNext(page);
  await hook(page, 'set credits 33');  // in the machine only
  check(recordInt(await rawRecord(page), 'credits') === 50, 'a change of the machine alone is not yet in storage');
  await hideEvent(page);
  check(recordInt(await rawRecord(page), 'credits') === 33, 'hiding the page saves the machine (credits 33 in storage, ' +
    recordInt(await rawRecord(page), 'credits') + ')');
  await hook(page, 'set credits 31');
  await page.reload();  // pagehide
  await ready(page);
  check((await stored(page, 'credits')) === 31, 'leaving the page saves the machine, and a reload reads it (credits ' +
    (await stored(page, 'credits')) + ')');
  await page.close();
}

// Reloaded after `frames` frames of the scripted winning spin; `moment`
// names it. Stake taken, spin counted, and once the machine has finished the
// spin that was cut off, the win in the bank: as the uninterrupted spin.
async function reloadDuring(context, base, moment, atFrame) {
  const page = await context.newPage();
  await page.goto(base);
  await ready(page);
  await machineWithWinNext(page);
  await tapStart(page);
  const f = await atFrame(page);
  const shownBank = (await hook(page, 'get bank')).value;
  await page.reload();
  await ready(page);
  await hook(page, 'pause');
  const credits = await stored(page, 'credits'), spins = await stored(page, 'totalspins');
  check(credits === 49 && spins === 8, 'reloaded ' + moment + ' (frame ' + f + '): the stake stays taken and the spin counted ' +
    '(credits ' + credits + ', spins ' + spins + ')');
  const bankNow = Number(await stored(page, 'bank'));
  check(bankNow >= shownBank, 'reloaded ' + moment + ': the bank the display had counted is kept (' + bankNow + ' of ' +
    shownBank + ' shown)');
  await hook(page, 'start Main');
  await hook(page, 'resume');
  await soon('the resumed spin to end', async () => Number((await hook(page, 'get bank')).value) >= 2, 8000);
  const bank = Number((await hook(page, 'get bank')).value);
  const left = (await hook(page, 'get credits')).value;
  check(bank === 2 && left === 49, 'reloaded ' + moment + ': once the spin is finished the win of 2.00 is in the bank ' +
    '(bank ' + bank + ', credits ' + left + ')');
  await page.close();
}

async function secondTab(context, base, how) {
  const a = await context.newPage();
  await a.goto(base);
  await ready(a);
  await hook(a, 'pause');
  for (const l of WIN_GAME) await hook(a, l);
  await hook(a, 'start MainMenu');
  const before = await allStorage(a);
  const b = await context.newPage();
  await b.goto(base);
  await soon('the second tab to wait', () => b.evaluate(() => document.body.dataset.tab === 'waiting'), 5000);
  await b.waitForTimeout(500);
  check((await noticeText(b)) === OTHER_TAB, how + ': a second tab says "' + OTHER_TAB + '" (says "' + (await noticeText(b)) + '")');
  check(!(await b.evaluate(() => !!document.body.dataset.ready || typeof window.pubfruitTest === 'function')),
    how + ': the second tab does not run the game');
  check((await allStorage(a)) === before, how + ': the second tab changes nothing in storage');
  // The first tab plays on and is closed; the second takes the game over
  // with the record the first left.
  await hook(a, 'store set credits int 12');
  await a.close({ runBeforeUnload: false });
  await soon('the second tab to take over', () => b.evaluate(() => document.body.dataset.ready === 'true'), 10000);
  check((await b.evaluate(() => document.body.dataset.ready)) === 'true' && (await noticeText(b)) === '',
    how + ': closing the first tab hands the game to the second');
  check((await stored(b, 'credits')) === 12, how + ': the second tab reads the record the first left (credits ' +
    (await stored(b, 'credits')) + ')');
  await b.close();
}

async function fullStorage(browser, launchContext, base) {
  // Storage refuses every write while the flag is set, as a full quota or
  // a private window does.
  const context = await launchContext(() => {
    if (localStorage.getItem('pubfruit.test.full') !== '1') return;
    const full = () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
    Storage.prototype.setItem = full;
    if (window.indexedDB) window.indexedDB.open = full;
  });
  const page = await context.newPage();
  await page.goto(base);
  await ready(page);
  await machineWithWinNext(page);
  await page.evaluate(() => localStorage.setItem('pubfruit.test.full', '1'));
  await page.reload();
  await ready(page);
  const kept = await rawRecord(page);
  await hook(page, 'pause');
  await hook(page, 'start Main');
  await hook(page, 'frames 30');
  await tapStart(page);
  await hook(page, 'frames 200');
  check((await noticeText(page)) === CANNOT_WRITE, 'a full storage is said on screen: "' + (await noticeText(page)) + '"');
  check((await hook(page, 'get credits')).value === 49, 'with storage full the spin is played from memory');
  check((await rawRecord(page)) === kept, 'with storage full the last record kept is left whole');
  await page.evaluate(() => localStorage.removeItem('pubfruit.test.full'));
  await page.reload();
  await ready(page);
  check((await stored(page, 'credits')) === 50 && (await noticeText(page)) === '',
    'with room again the record is the last one kept, and nothing is said');
  // A damaged record that cannot be set aside is left as it is.
  const damaged = 'not a record \u0001';
  await page.evaluate((t) => { localStorage.setItem('pubfruit.record', t); localStorage.setItem('pubfruit.test.full', '1'); },
    damaged);
  await page.reload();
  await ready(page);
  await hook(page, 'start Main');
  check((await rawRecord(page)) === damaged && (await noticeText(page)) === CANNOT_WRITE,
    'with storage full a damaged record is left untouched, and progress is said not to be kept');
  await context.close();
}

async function damagedRecord(context, base) {
  const page = await context.newPage();
  await page.goto(base);
  await ready(page);
  const asideKeys = () => page.evaluate((k) => Object.keys(localStorage).filter((n) => n.startsWith(k + '.corrupt-')), KEY);
  const cases = [
    { name: 'garbage', text: 'credits=99 \u0001\u00ff{not a record}', damaged: true },
    { name: 'half a record', text: 'i\tcredits\t40\ns\tbank\t3\nGARBAGE', damaged: true },
    { name: 'a credit count too wide', text: 'i\tfirstrun\t1\ni\tcredits\t99999999999\ns\tbank\t3\n', damaged: false },
  ];
  for (const c of cases) {
    await page.evaluate(({ k, t }) => { for (const n of Object.keys(localStorage)) if (n.startsWith(k)) localStorage.removeItem(n); localStorage.setItem(k, t); },
      { k: KEY, t: c.text });
    await page.reload();
    await ready(page);
    await hook(page, 'pause');
    const aside = await asideKeys();
    const keptText = aside.length ? await page.evaluate((n) => localStorage.getItem(n), aside[0]) : null;
    check(aside.length === 1 && keptText === c.text && /\.corrupt-\d{8}T\d{6}Z$/.test(aside[0]),
      c.name + ': the stored text is kept aside, with its time (' + aside.join(', ') + ')');
    if (c.damaged) {
      check((await noticeText(page)) === SET_ASIDE, c.name + ': the player is told ("' + (await noticeText(page)) + '")');
      check((await stored(page, 'firstrun')) === 1 && (await stored(page, 'credits')) === 50 &&
        (await stored(page, 'money_in')) === '200', c.name + ': a new record starts with the first-start values');
      await hook(page, 'resume');
      await page.touchscreen.tap(20, 400);
      await soon('the notice to go', async () => (await noticeText(page)) === '', 3000);
      check((await noticeText(page)) === '', c.name + ': the notice goes at the first touch');
    } else {
      const credits = await hook(page, 'store get credits');
      check(credits.type === null && (await stored(page, 'bank')) === '3',
        c.name + ': reads as the desktop reads it: the key missing, the rest kept (' + JSON.stringify(credits) + ')');
    }
    check(recordStr(await rawRecord(page), 'bank') !== null || c.damaged, c.name + ': the record is written again');
  }
  await page.close();
}

async function main() {
  const started = Date.now();
  const { server, port } = await serve(site);
  const base = 'http://127.0.0.1:' + port + '/';
  const browser = await chromium.launch(launchOptions());
  const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };
  const launchContext = async (init) => {
    const context = await browser.newContext(phone);
    await keepLocal(context);
    if (init) await context.addInitScript(init);
    return context;
  };
  const errors = [];
  try {
    const context = await launchContext();
    context.on('page', (p) => p.on('pageerror', (e) => errors.push(e.message)));
    await saveOnHidingAndLeaving(context, base);
    // Mid-spin: two reels still turning; mid-win: the bank part counted.
    await reloadDuring(context, base, 'mid-spin', async (page) => { await hook(page, 'frames 50'); return 50; });
    await reloadDuring(context, base, 'mid-win', async (page) => {
      let f = 0;
      while (f < 900) {
        await hook(page, 'frames 2');
        f += 2;
        const bank = (await hook(page, 'get bank')).value;
        if (bank > 0 && bank < 2) break;
      }
      return f;
    });
    await secondTab(context, base, 'with Web Locks');
    await context.close();
    const noLocks = await launchContext(() => {
      Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined, configurable: true });
    });
    await secondTab(noLocks, base, 'without Web Locks');
    await noLocks.close();
    await fullStorage(browser, launchContext, base);
    const fresh = await launchContext();
    await damagedRecord(fresh, base);
    await fresh.close();
    check(errors.length === 0, 'no script errors: ' + JSON.stringify(errors));
  } catch (e) {
    check(false, 'the run went through: ' + (e && e.stack ? e.stack : e));
  } finally {
    await browser.close();
    server.close();
  }
  console.log('record tests: ' + (failures.length ? failures.length + ' failed' : 'all passed') +
    ' in ' + ((Date.now() - started) / 1000).toFixed(1) + ' s');
  process.exit(failures.length ? 1 : 0);
}

main();

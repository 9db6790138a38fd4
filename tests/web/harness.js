// What the browser tests share: Chromium started so that it sends nothing
// off the machine, and waiting for a condition.
'use strict';
const fs = require('fs');
const path = require('path');

// Chromium from PUBFRUIT_CHROMIUM or the PATH.
function findChromium() {
  if (process.env.PUBFRUIT_CHROMIUM) return process.env.PUBFRUIT_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome'])
    for (const dir of (process.env.PATH || '').split(':')) if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error('no Chromium found: install it (scripts/setup.sh) or set PUBFRUIT_CHROMIUM');
}

// Launch options: no background traffic of Chromium's own.
function launchOptions() {
  const args = ['--disable-background-networking', '--disable-component-update', '--no-pings', '--disable-sync',
    '--disable-default-apps', '--metrics-recording-only'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return { executablePath: findChromium(), args };
}

// Every request of the context that is not to 127.0.0.1 or localhost is aborted.
function keepLocal(context) {
  return context.route('**/*', (route) => {
    const host = new URL(route.request().url()).hostname;
    return host === '127.0.0.1' || host === 'localhost' ? route.continue() : route.abort();
  });
}

async function until(what, fn, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 40));
  }
}

module.exports = { findChromium, launchOptions, keepLocal, until };

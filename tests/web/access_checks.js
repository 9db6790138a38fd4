// What a screen reader is given of the page: axe-core's findings, the
// accessibility tree's buttons and the live region's changes.
'use strict';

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

module.exports = { axeViolations, treeButtons, watchLiveRegion, liveRegionChanges };

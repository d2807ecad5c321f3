// The browser build played in headless Chromium on a phone-sized touch screen (844 x 390):
// from the menu by taps to Aztec level 1, the stick, the look pad and Fire at once, a weapon
// bought, the page reloaded and the purchase still there; a tab closed with a save in flight
// loses nothing older; on a desktop browser the mouse and the keys as in the window.
//   scripts/web test      (CTOPS_WEB_PAGE: the built page folder; CTOPS_NPM: where
//                          playwright-core is installed; both set by scripts/web)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from './serve.mjs';

const pageDir = process.env.CTOPS_WEB_PAGE;
const { chromium } = createRequire(join(process.env.CTOPS_NPM || '.', 'x.js'))('playwright-core');
const kPhone = { width: 844, height: 390 };

let server, url, browser, profile;
const figures = {};

before(async () => {
  assert.ok(pageDir, 'CTOPS_WEB_PAGE names the built page folder (scripts/web test sets it)');
  ({ server, url } = await serve(pageDir, 0));
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', '--mute-audio'];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  profile = mkdtempSync(join(tmpdir(), 'ctops-web-'));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args, viewport: kPhone, hasTouch: true, isMobile: true, deviceScaleFactor: 1,
  });
  browser.ctopsExecutable = executablePath;
  browser.ctopsArgs = args;
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  if (process.env.CTOPS_WEB_FIGURES) writeFileSync(process.env.CTOPS_WEB_FIGURES, JSON.stringify(figures, null, 2) + '\n');
  console.log('figures:', JSON.stringify(figures));
});

// --- the page as a finger sees it --------------------------------------------------------

async function open(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error' && !/favicon/.test(m.text())) errors.push(m.text()); });
  const t0 = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.ctops && window.ctops.state !== 'loading', null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => window.ctops.state), 'ready', await page.evaluate(() => window.ctops.problem));
  assert.equal(await page.evaluate(() => window.ctops.progress), 1, 'the loading bar was full');
  await page.waitForFunction(() => !!window.ctops.control('OnMissionsButton'), null, { timeout: 60000 });
  return { errors, menuMs: Date.now() - t0 };
}

const dump = (page) => page.evaluate(() => window.ctops.dump());
const layout = (page) => page.evaluate(() => window.ctops.touchLayout());
const centre = (r) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });

// A full-screen ad over the game is closed with its ✕, as a player would.
async function closeAds(page) {
  for (let i = 0; i < 20; ++i) {
    const l = await layout(page);
    if (!l.ad.open) return;
    const c = centre(l.ad.close);
    await page.touchscreen.tap(c.x, c.y);
    await page.waitForTimeout(150);
  }
  assert.fail('an ad stayed up after its close button was tapped');
}

// Taps the shown button bound to the handler (waiting for it to show).
async function tap(page, handler, arg = '') {
  let r = null;
  for (let i = 0; i < 100 && !r; ++i) {
    await closeAds(page);
    r = await page.evaluate(([h, a]) => window.ctops.control(h, a), [handler, arg]);
    if (!r) await page.waitForTimeout(100);
  }
  assert.ok(r, `no shown button for ${handler} ${arg}`);
  const c = centre(r);
  await page.touchscreen.tap(c.x, c.y);
  await page.waitForTimeout(120);
}

// Several fingers at once, through the browser's own touch events.
async function fingers(page) {
  const cdp = await page.context().newCDPSession(page);
  const down = new Map();
  const send = (type) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: [...down.entries()].map(([id, p]) => ({ id, x: p.x, y: p.y, radiusX: 4, radiusY: 4, force: 1 })),
  });
  return {
    async down(id, p) { down.set(id, p); await send('touchStart'); },
    async move(id, p) { down.set(id, p); await send('touchMove'); },
    async up(id) {
      const p = down.get(id);
      down.delete(id);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [...down.entries()].map(([i, q]) => ({ id: i, x: q.x, y: q.y })) });
      void p;
    },
  };
}

// --- the test ----------------------------------------------------------------------------

test('a phone plays Aztec level 1 with its fingers, buys a weapon and keeps it after a reload', async () => {
  const page = await browser.newPage();
  const first = await open(page);
  figures.firstMenuMs = first.menuMs;

  // Menu by taps: missions, Aztec, level 1, start. The first tap also starts the sound.
  await tap(page, 'OnMissionsButton');
  assert.equal(await page.evaluate(() => window.ctops.audioState()), 'running', 'the sound runs after the first tap');
  await tap(page, 'OnMapSelect', '1');
  await tap(page, 'Load_level_aztec', '1');
  // The loading bar as each frame shows it, until the mission is up.
  await page.evaluate(() => {
    window.loadingBar = [];
    const look = () => {
      const d = window.ctops.dump();
      if (d.scene === 'CT_Aztec' && d.player) return;
      window.loadingBar.push(d.sliders.loadingSlider);
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  await tap(page, 'OnStartMission');
  await page.waitForFunction(() => { const d = window.ctops.dump(); return d && d.scene === 'CT_Aztec' && d.player; },
    null, { timeout: 60000 });
  // It moved while the level loaded (the navigation bakes a piece a frame), not 0 then done.
  const bar = await page.evaluate(() => window.loadingBar);
  const between = new Set(bar.filter((v) => v > 0 && v < 1));
  assert.ok(between.size >= 3, `the loading bar moved on the way (${[...new Set(bar)].join(' ')})`);
  figures.loadingBar = [...new Set(bar)];
  // The briefing and the objective, tapped through.
  for (const h of ['OnNextButton', 'OnNextButton', 'OnNextButton', 'OnStartButton', 'OnOkayButton']) await tap(page, h);
  await page.waitForFunction(() => window.ctops.touchLayout().shown, null, { timeout: 20000 });

  const l = await layout(page);
  assert.ok(l.buttons.Fire, 'the Fire button is on screen in play');
  const before = await dump(page);

  // The stick pushed up, the look pad dragged right and Fire held, all at once.
  const f = await fingers(page);
  const stick = centre(l.stick);
  const look = { x: l.look.x + l.look.width * 0.45, y: l.look.y + l.look.height * 0.3 };
  const fire = centre(l.buttons.Fire);
  await f.down(1, stick);
  await f.down(2, look);
  await f.down(3, fire);
  let held;
  for (let i = 1; i <= 30; ++i) {
    await f.move(1, { x: stick.x, y: stick.y - l.stick.height * 0.45 });
    await f.move(2, { x: look.x + i * 8, y: look.y });
    await page.waitForTimeout(30);
    if (i === 10) held = await dump(page);
  }
  await f.up(3);
  await f.up(2);
  await f.up(1);
  await page.waitForTimeout(200);
  const after = await dump(page);

  // Moved by the stick, and turned by the look pad meanwhile: the walk bends.
  const at = (d) => [d.player.position[0], d.player.position[2]];
  const [a, b, c] = [at(before), at(held), at(after)];
  const moved = Math.hypot(c[0] - a[0], c[1] - a[1]);
  assert.ok(moved > 0.5, `the stick moved the player (${moved.toFixed(2)} m)`);
  const heading = (p, q) => Math.atan2(q[0] - p[0], q[1] - p[1]) * 180 / Math.PI;
  const turn = Math.abs(((heading(b, c) - heading(a, b)) + 540) % 360 - 180);
  assert.ok(turn > 10, `the look pad turned the player while walking (${turn.toFixed(1)} degrees)`);
  // Fire was held through the walk and the turn: the player's gun sounded, shot after shot
  // (the page keeps the headless game's record of plays beside the sound it makes).
  const shots = after.sounds.filter((p) => p.frame > before.frame && /_fire$/.test(p.clip) && p.clip !== 'npc_fire');
  assert.ok(shots.length >= 2, `the held Fire button fired (${shots.length} shots heard)`);
  figures.play = { moved, turn, shots: shots.length };

  await page.screenshot({ path: join(pageDir, '..', 'phone-aztec.png') });

  // Frame times in the mission, as the page reports them.
  await page.evaluate(() => window.ctops.clearFrameTimes());
  await page.waitForTimeout(4000);
  figures.aztecFrame = await page.evaluate(() => window.ctops.frameTimes());

  // Turned upright, the page asks to turn the phone back; on a tablet and back on the phone
  // the canvas fills the screen and every control stays on it, clear of the stick.
  for (const [size, upright] of [[{ width: 390, height: 844 }, true], [{ width: 1024, height: 768 }, false],
                                 [kPhone, false]]) {
    await page.setViewportSize(size);
    await page.waitForFunction(([w, h]) => { const c = window.ctops.canvasSize(); return c.width === w && c.height === h; },
      [size.width, size.height], { timeout: 5000 });
    assert.equal(await page.evaluate(() => window.ctops.turnHintShown()), upright, `turn hint at ${size.width}x${size.height}`);
    if (upright) continue;
    await page.waitForTimeout(100);
    const t = await layout(page);
    const inside = (r) => r.x >= 0 && r.y >= 0 && r.x + r.width <= size.width + 0.5 && r.y + r.height <= size.height + 0.5;
    const apart = (a, b) => a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
    assert.ok(inside(t.stick), `the stick is on the ${size.width}x${size.height} screen`);
    for (const [name, r] of Object.entries(t.buttons)) {
      assert.ok(inside(r), `${name} is on the ${size.width}x${size.height} screen`);
      assert.ok(apart(r, t.stick), `${name} is clear of the stick at ${size.width}x${size.height}`);
    }
  }

  // Back to the menu by reloading; cash for the shop (test aid), then the second weapon bought.
  const second = await open(page);
  assert.deepEqual(second.errors, []);
  assert.ok(await page.evaluate(() => window.ctops.testAidSetCash(600)));
  await tap(page, 'OnWeaponsButton');
  await tap(page, 'On_Next');
  assert.equal((await dump(page)).texts.weaponCostText1, '$500');
  await tap(page, 'OnPurchaseButton');
  const bought = await dump(page);
  assert.equal(bought.texts.weaponCostText1, '', 'the second weapon shows as owned');
  assert.equal(bought.texts.goldText, '100');
  await page.evaluate(() => window.ctops.flush());
  await page.screenshot({ path: join(pageDir, '..', 'phone-shop.png') });

  // A reload reads the store back from IndexedDB: the weapon is still owned, the cash spent.
  await open(page);
  await tap(page, 'OnWeaponsButton');
  await tap(page, 'On_Next');
  const kept = await dump(page);
  assert.equal(kept.texts.weaponCostText1, '', 'the purchase survived the reload');
  assert.equal(kept.texts.goldText, '100');
  await page.close();
});

test('a tab closed with a save in flight keeps every older save and starts cleanly', async () => {
  let page = await browser.newPage();
  await open(page);
  // An older save, written through.
  assert.ok(await page.evaluate(() => window.ctops.testAidSetCash(4321)));
  await page.evaluate(() => window.ctops.flush());
  // A newer one, and the tab closed at once: it may or may not have reached IndexedDB.
  await page.evaluate(() => window.ctops.testAidSetCash(1234));
  await page.close({ runBeforeUnload: false });

  page = await browser.newPage();
  const { errors } = await open(page);
  const d = await dump(page);
  await tap(page, 'OnWeaponsButton');
  const gold = (await dump(page)).texts.goldText;
  assert.ok(gold === '4321' || gold === '1234', `the cash is one of the saved values, not ${gold}`);
  assert.ok(!d.log.some((l) => /damaged/.test(JSON.stringify(l))), 'the store opened without damage');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a desktop browser plays with the mouse and the keys, the mouse locked in play', async () => {
  const desktop = await chromium.launch({ executablePath: browser.ctopsExecutable, headless: true, args: browser.ctopsArgs });
  try {
    const page = await (await desktop.newContext({ viewport: { width: 1280, height: 720 } })).newPage();
    await open(page);
    const click = async (handler, arg = '') => {
      let r = null;
      for (let i = 0; i < 100 && !r; ++i) {
        const l = await layout(page);
        if (l.ad.open) {
          const c = centre(l.ad.close);
          await page.mouse.click(c.x, c.y);
        }
        r = await page.evaluate(([h, a]) => window.ctops.control(h, a), [handler, arg]);
        if (!r) await page.waitForTimeout(100);
      }
      assert.ok(r, `no shown button for ${handler} ${arg}`);
      const c = centre(r);
      await page.mouse.click(c.x, c.y);
      await page.waitForTimeout(120);
    };
    for (const [h, a] of [['OnMissionsButton'], ['OnMapSelect', '1'], ['Load_level_aztec', '1'], ['OnStartMission']]) await click(h, a);
    await page.waitForFunction(() => { const d = window.ctops.dump(); return d && d.scene === 'CT_Aztec' && d.player; },
      null, { timeout: 60000 });
    for (const h of ['OnNextButton', 'OnNextButton', 'OnNextButton', 'OnStartButton', 'OnOkayButton']) await click(h);
    await page.waitForFunction(() => window.ctops.dump().cursor.locked, null, { timeout: 20000 });
    // A click in play takes the mouse (pointer lock); W walks. The enemies fire meanwhile: a
    // low-health offer that comes up is declined, and the walk tried again.
    let moved = 0;
    for (let attempt = 0; attempt < 3 && moved <= 0.5; ++attempt) {
      const offer = await page.evaluate(() => window.ctops.control('OnResumeButton'));
      if (offer) await click('OnResumeButton');
      await page.waitForFunction(() => window.ctops.dump().cursor.locked, null, { timeout: 10000 });
      await page.mouse.click(640, 360);
      await page.waitForFunction(() => document.pointerLockElement === document.getElementById('canvas'), null,
        { timeout: 5000 });
      const before = (await dump(page)).player.position;
      await page.keyboard.down('w');
      await page.waitForTimeout(1000);
      await page.keyboard.up('w');
      const after = (await dump(page)).player.position;
      moved = Math.hypot(after[0] - before[0], after[2] - before[2]);
    }
    assert.ok(moved > 0.5, `W walked the player (${moved.toFixed(2)} m)`);
  } finally {
    await desktop.close();
  }
});

test('a browser without WebGL 2 gets a plain message, not a blank page', async () => {
  const plain = await chromium.launch({ executablePath: browser.ctopsExecutable, headless: true,
                                        args: [...browser.ctopsArgs, '--disable-webgl2'] });
  try {
    const page = await (await plain.newContext({ viewport: kPhone })).newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.ctops && window.ctops.state === 'failed', null, { timeout: 20000 });
    const text = await page.locator('#problem').innerText();
    assert.match(text, /WebGL 2/);
    assert.ok(await page.locator('#problem').isVisible());
    assert.ok(!(await page.locator('#loading').isVisible()));
  } finally {
    await plain.close();
  }
});

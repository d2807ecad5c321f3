// Time to the first playable menu of the browser build: a fresh headless Chromium per run
// loads the page from a local server (gzip, as a web host serves it) and waits until the
// main menu's Missions button is shown; the page's own marks say where the time went.
//   scripts/web bench [RUNS]      (default 8; CTOPS_WEB_PAGE and CTOPS_NPM set by scripts/web)
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { serve } from '../tests/web/serve.mjs';

const pageDir = process.env.CTOPS_WEB_PAGE;
const runs = Number(process.argv[2] || 8);
if (!pageDir || !(runs > 0)) {
  console.error('usage: CTOPS_WEB_PAGE=FOLDER CTOPS_NPM=DIR node bench/WebFirstMenu.mjs [RUNS]');
  process.exit(2);
}
const { chromium } = createRequire(join(process.env.CTOPS_NPM || '.', 'x.js'))('playwright-core');
const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', '--mute-audio'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const { server, url } = await serve(pageDir, 0);
const menus = [];
const phases = {};
try {
  for (let i = 0; i < runs; ++i) {
    const browser = await chromium.launch({ executablePath, headless: true, args });
    try {
      const page = await (await browser.newContext({ viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true })).newPage();
      const t0 = Date.now();
      await page.goto(url);
      await page.waitForFunction(() => window.ctops && window.ctops.state === 'ready' && !!window.ctops.control('OnMissionsButton'),
        null, { timeout: 60000, polling: 'raf' });
      const ms = Date.now() - t0;
      menus.push(ms);
      // The page's marks, in ms from the start of the navigation.
      const marks = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType('mark')
        .filter((m) => m.name.startsWith('ctops-')).map((m) => [m.name.slice(6), Math.round(m.startTime)])));
      for (const [k, v] of Object.entries(marks)) (phases[k] ||= []).push(v);
      console.log(`run ${i + 1}: first menu ${ms} ms`, JSON.stringify(marks));
    } finally {
      await browser.close();
    }
  }
} finally {
  server.close();
}
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
console.log(`first menu over ${runs} runs: median ${median(menus)} ms, min ${Math.min(...menus)}, max ${Math.max(...menus)}`);
console.log('page marks, median ms:', Object.entries(phases).map(([k, v]) => `${k} ${median(v)}`).join(', '));

// The time from picking a set of files to the page being ready (the files read, checked and
// drawn), in headless Chromium, as a user opening the page from disk would see it.
//
//   node bench/load-bench.mjs [--page dist/fbxbake-viewer.html] [--rounds 3] NAME.smo NAME.amo NAME.oaf
//
// Each round opens the page afresh in the same browser; prints each round's seconds and the median.
// Needs Chromium (/usr/bin/chromium, or CHROMIUM=path).

import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const args = process.argv.slice(2);
let page = new URL('../dist/fbxbake-viewer.html', import.meta.url).pathname;
let rounds = 3;
const files = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--page') page = path.resolve(args[++i]);
  else if (args[i] === '--rounds') rounds = Number(args[++i]);
  else files.push(path.resolve(args[i]));
}
if (files.length === 0) {
  console.error('usage: node bench/load-bench.mjs [--page PAGE] [--rounds N] FILE...');
  process.exit(2);
}

const profile = mkdtempSync(path.join(os.tmpdir(), 'fbxbake-load-bench-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  protocolTimeout: 600_000,
  args: [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  ],
});
try {
  const times = [];
  for (let r = 0; r < rounds; ++r) {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 960, height: 640 });
    await tab.goto(pathToFileURL(page).href);
    const start = performance.now();
    await (await tab.$('#picker')).uploadFile(...files);
    const { messages } = await tab.evaluate(() => window.fbxbakeViewer.ready);
    const seconds = (performance.now() - start) / 1000;
    times.push(seconds);
    console.log(`round ${r + 1}: ${seconds.toFixed(2)} s${messages.length ? ` (messages: ${messages.join(' | ')})` : ''}`);
    await tab.close();
  }
  times.sort((a, b) => a - b);
  console.log(`median ${times[Math.floor(times.length / 2)].toFixed(2)} s to ready, ${files.map((f) => path.basename(f)).join(' ')}`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}

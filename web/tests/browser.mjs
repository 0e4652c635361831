// The page in the system's Chromium, driven through playwright-core (which never downloads a
// browser of its own), against the site served on 127.0.0.1. Every output is compared with what
// the native qvrconv makes of the same file.
//
//   node web/tests/browser.mjs SITE_DIR NATIVE_BUILD_DIR INPUTS_DIR SCREENSHOT_DIR
//
// INPUTS_DIR holds the test's files: sample.qvr, skin.qvr, broken.qvr (fails), version2.qvr,
// large.qvr (large enough to show progress) and many-tags.qvr (more children below its root
// than one part of the tree shows). Ends with "browser: N passed, N failed".

import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { runNative } from './native.mjs';
import { serve } from './serve.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');
const { unzipSync } = require('fflate');

const [siteDir, nativeDir, inputsDir, screenshotDir] = process.argv.slice(2);
if (!screenshotDir) {
  console.error('usage: node browser.mjs SITE_DIR NATIVE_BUILD_DIR INPUTS_DIR SCREENSHOT_DIR');
  process.exit(2);
}
fs.mkdirSync(screenshotDir, { recursive: true });

const input = (name) => path.join(inputsDir, name);
const native = new Map();
const nativeOf = (name) => {
  if (!native.has(name)) native.set(name, runNative(nativeDir, input(name)));
  return native.get(name);
};
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The system's Chromium: QVR_CHROMIUM, or the first chromium on PATH.
function findChromium() {
  if (process.env.QVR_CHROMIUM) return process.env.QVR_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium found: install it (Debian: apt-get install chromium) or set QVR_CHROMIUM');
}

function check(condition, what) {
  if (!condition) throw new Error(what);
}

const server = await serve(siteDir);
const origin = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  // No background connections: this machine's network is closed, and a test needs none.
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

async function openPage(query = '', colorScheme = 'light') {
  const context = await browser.newContext({ acceptDownloads: true, colorScheme, viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  await page.goto(origin + query);
  await page.waitForSelector('body[data-core="ready"]', { timeout: 20000 });
  return { page, context, problems };
}

// Every page closes with no error of its own reported.
async function closePage({ context, problems }) {
  await context.close();
  check(problems.length === 0, `the page reported: ${problems.join('; ')}`);
}

const entry = (page, name) => page.locator(`[data-file="${name}"]`);

async function finished(page, name, timeout = 60000) {
  await page.waitForSelector(`[data-file="${name}"][data-status]`, { timeout });
  return entry(page, name).getAttribute('data-status');
}

// The bytes behind a converted file's download link, read by the page itself.
async function linkedBytes(page, name) {
  const link = entry(page, name).locator('a[download]');
  const base64 = await link.evaluate(async (a) => {
    const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

async function linkedDigest(page, name) {
  return entry(page, name).locator('a[download]').evaluate(async (a) => {
    const digest = await crypto.subtle.digest('SHA-256', await (await fetch(a.href)).arrayBuffer());
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  });
}

async function expectConverted(page, name, { bytes = true } = {}) {
  const expected = nativeOf(name);
  check(expected.outcome === 'converted', `qvrconv does not convert ${name}`);
  const status = await finished(page, name);
  check(status === 'converted', `${name}: status ${status}`);
  const download = await entry(page, name).locator('a[download]').getAttribute('download');
  check(download === expected.outputName, `${name}: download named ${download}, not ${expected.outputName}`);
  if (bytes) {
    check((await linkedBytes(page, name)).equals(expected.output), `${name}: the linked bytes differ from qvrconv's`);
  } else {
    check(await linkedDigest(page, name) === sha256(expected.output), `${name}: the linked bytes differ from qvrconv's`);
  }
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

let batchPage = null; // the batch stays open for the ZIP and the tree

test('one file: converted, its lines, its note and the output byte for byte', async () => {
  const opened = await openPage();
  const { page } = opened;
  await page.setInputFiles('input[type=file]', [input('sample.qvr')]);
  await expectConverted(page, 'sample.qvr');
  const item = entry(page, 'sample.qvr');
  const expected = nativeOf('sample.qvr');
  const shown = (selector) => item.locator(`details.lines pre > span${selector}`).allTextContents().then((t) => t.join(''));
  check(await shown(':not(.line-err)') === expected.out, 'the standard output lines shown are not qvrconv\'s');
  check(await shown('.line-err') === expected.err, 'the standard error lines shown are not qvrconv\'s');
  const note = await item.locator('.note').textContent();
  check(/SimMesh_Wind \(45\) at offset \d+/.test(note), `the note says: ${note}`);
  check((await page.locator('#announcer').textContent()).includes('sample.qvr: converted'), 'the outcome was not announced');
  await page.screenshot({ path: path.join(screenshotDir, 'one-file.png'), fullPage: true });
  await closePage(opened);
});

test('a file dropped onto the page converts as a chosen one', async () => {
  const opened = await openPage();
  const { page } = opened;
  const bytes = fs.readFileSync(input('sample.qvr')).toString('base64');
  await page.evaluate((base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], 'dropped.qvr'));
    const zone = document.getElementById('drop-zone');
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  check(await finished(page, 'dropped.qvr') === 'converted', 'the dropped file did not convert');
  const download = await entry(page, 'dropped.qvr').locator('a[download]').getAttribute('download');
  check(download === 'dropped_reformat.qvr', `the dropped file's output is named ${download}`);
  check((await linkedBytes(page, 'dropped.qvr')).equals(nativeOf('sample.qvr').output), 'the dropped file\'s output differs');
  await closePage(opened);
});

test('a batch: converted, failed with its reason, already version 2', async () => {
  batchPage = await openPage();
  const { page, problems } = batchPage;
  const names = ['skin.qvr', 'broken.qvr', 'version2.qvr', 'many-tags.qvr', 'large.qvr'];
  await page.setInputFiles('input[type=file]', names.map(input));
  await expectConverted(page, 'skin.qvr');
  check(await finished(page, 'broken.qvr') === 'failed', 'broken.qvr did not fail');
  const reason = await entry(page, 'broken.qvr').locator('.reason').textContent();
  const expectedReason = nativeOf('broken.qvr').failure;
  check(expectedReason && reason === `Reason: ${expectedReason}`, `broken.qvr shows "${reason}", qvr check says "${expectedReason}"`);
  check(await entry(page, 'broken.qvr').locator('a[download]').count() === 0, 'a failed file offers a download');
  check(await finished(page, 'version2.qvr') === 'already', 'version2.qvr is not "already"');
  check(nativeOf('version2.qvr').outcome === 'already', 'qvrconv converts version2.qvr');
  check(await entry(page, 'version2.qvr').locator('a[download]').count() === 0, 'a version-2 file offers a download');
  await expectConverted(page, 'many-tags.qvr');
  await expectConverted(page, 'large.qvr', { bytes: false });
  const summary = await page.locator('#summary').textContent();
  check(summary === '5 files: 3 converted, 1 already version 2, 1 failed.', `the summary says: ${summary}`);
  check(problems.length === 0, `the page reported: ${problems.join('; ')}`);
  await page.screenshot({ path: path.join(screenshotDir, 'batch.png'), fullPage: true });
});

test('a large file shows its progress and converts', async () => {
  const opened = await openPage();
  const { page } = opened;
  // Every text the entry's outcome showed, from the start.
  await page.evaluate(() => {
    window.seen = new Set();
    new MutationObserver(() => {
      for (const outcome of document.querySelectorAll('[data-file="large.qvr"] .outcome')) window.seen.add(outcome.textContent);
      if (document.querySelector('[data-file="large.qvr"] progress:not([hidden])')) window.seen.add('progress shown');
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await page.setInputFiles('input[type=file]', [input('large.qvr')]);
  await expectConverted(page, 'large.qvr', { bytes: false });
  const seen = await page.evaluate(() => [...window.seen]);
  check(seen.includes('progress shown'), 'no progress bar was shown');
  check(seen.some((text) => /^Reading \d+ %$/.test(text)), `no reading progress: ${seen.join(' | ')}`);
  check(seen.some((text) => text.startsWith('Converting')), `no converting stage: ${seen.join(' | ')}`);
  await closePage(opened);
});

test('download all: a ZIP of every output, byte for byte', async () => {
  const { page } = batchPage;
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
  check(download.suggestedFilename() === 'qvr-converted.zip', `the ZIP is named ${download.suggestedFilename()}`);
  const members = unzipSync(new Uint8Array(fs.readFileSync(await download.path())));
  const expected = ['skin.qvr', 'many-tags.qvr', 'large.qvr'].map(nativeOf);
  const names = Object.keys(members).sort();
  check(JSON.stringify(names) === JSON.stringify(expected.map((e) => e.outputName).sort()), `the ZIP holds ${names.join(', ')}`);
  for (const native of expected) {
    check(Buffer.from(members[native.outputName]).equals(native.output), `${native.outputName} in the ZIP differs from qvrconv's`);
  }
});

test('the tree of a large file: lazily, in parts, by keyboard', async () => {
  const { page } = batchPage;
  const large = entry(page, 'large.qvr');
  await large.getByRole('button', { name: 'Show the tag tree' }).click();
  const root = large.locator('[role="tree"] > [role="treeitem"]');
  await root.waitFor();
  check(await large.locator('.tree-summary').textContent().then((t) => t.includes('format version 1')), 'no summary');
  check(await large.locator('[role="treeitem"]').count() === 1, 'more than the root was shown at first');
  await root.focus();
  await page.keyboard.press('ArrowRight');
  await large.locator('[role="treeitem"][aria-level="2"]').first().waitFor();
  await page.keyboard.press('ArrowRight'); // into the first child
  const focused = await page.evaluate(() => document.activeElement.getAttribute('aria-level'));
  check(focused === '2', `ArrowRight did not move into the children (focus at level ${focused})`);

  const many = entry(page, 'many-tags.qvr');
  await many.getByRole('button', { name: 'Show the tag tree' }).click();
  const manyRoot = many.locator('[role="tree"] > [role="treeitem"]');
  await manyRoot.waitFor();
  const children = Number(await manyRoot.getAttribute('data-children'));
  check(children > 400, `many-tags.qvr's root has only ${children} children`);
  await manyRoot.locator('.tag-line').first().click();
  const shown = many.locator('[role="treeitem"][aria-level="2"]');
  await shown.nth(199).waitFor();
  check(await shown.count() === 200, `the first part shows ${await shown.count()} children`);
  await many.getByRole('button', { name: /^Show 200 more/ }).click();
  await shown.nth(399).waitFor();
  check(await shown.count() === 400, `two parts show ${await shown.count()} children`);
  await page.screenshot({ path: path.join(screenshotDir, 'tree.png'), fullPage: true });
  await closePage(batchPage);
});

test('an input too large for the page fails with a clear message, the next converts', async () => {
  const opened = await openPage('?maxInputMiB=1');
  const { page } = opened;
  await page.setInputFiles('input[type=file]', [input('large.qvr'), input('sample.qvr')]);
  check(await finished(page, 'large.qvr') === 'failed', 'large.qvr did not fail');
  const reason = await entry(page, 'large.qvr').locator('.reason').textContent();
  check(/too large for the page: .* the page converts files of up to 1\.0 MiB/.test(reason), `the reason says: ${reason}`);
  await expectConverted(page, 'sample.qvr');
  await closePage(opened);
});

test('offline, a worker grown past its limit is started anew, and converts on', async () => {
  const opened = await openPage('?heapLimitMiB=20');
  const { page } = opened;
  // Once loaded the page needs no network, not even for a new worker.
  await opened.context.setOffline(true);
  check(await page.evaluate(() => fetch('index.html').then(() => false, () => true)), 'the page still reaches its server');
  opened.problems.length = 0; // that failed fetch is the one error expected
  await page.setInputFiles('input[type=file]', [input('large.qvr'), input('sample.qvr')]);
  await expectConverted(page, 'large.qvr', { bytes: false });
  await expectConverted(page, 'sample.qvr');
  const starts = await page.evaluate(() => window.qvrPage.workerStarts());
  check(starts === 2, `the converter's worker started ${starts} times`);
  await closePage(opened);
});

// qvr dump's JSON of an input.
const nativeDump = (name) => spawnSync(path.resolve(nativeDir, 'qvr'), ['dump', input(name)],
  { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 2 ** 30 }).stdout;

test('download as JSON: the file\'s JSON form as qvr dump writes it', async () => {
  const opened = await openPage();
  const { page } = opened;
  await page.setInputFiles('input[type=file]', [input('sample.qvr')]);
  await expectConverted(page, 'sample.qvr');
  const button = entry(page, 'sample.qvr').getByRole('button', { name: 'Download as JSON' });
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
  check(download.suggestedFilename() === 'sample.json', `the JSON is named ${download.suggestedFilename()}`);
  check(fs.readFileSync(await download.path()).equals(nativeDump('sample.qvr')), 'the JSON differs from qvr dump\'s');
  check(await entry(page, 'sample.qvr').locator('a[download]').count() === 1, 'the entry holds more than its output\'s link');
  await closePage(opened);
});

test('build from JSON: the file a document describes, and a broken one with its place', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qvr-page-json-'));
  try {
    const dump = nativeDump('sample.qvr');
    fs.writeFileSync(path.join(folder, 'sample.json'), dump);
    fs.writeFileSync(path.join(folder, 'broken.json'), dump.toString().replace('"qvr JSON 1"', '"qvr JSON 9"'));
    const opened = await openPage();
    const { page } = opened;
    // A document chosen like a cloth file is built.
    await page.setInputFiles('input[type=file]', [path.join(folder, 'sample.json')]);
    check(await finished(page, 'sample.json') === 'built', 'sample.json was not built');
    const download = await entry(page, 'sample.json').locator('a[download]').getAttribute('download');
    check(download === 'sample.qvr', `the built file is named ${download}`);
    check((await linkedBytes(page, 'sample.json')).equals(nativeOf('sample.qvr').output),
      'the built file differs from qvrconv\'s output');
    // "Build from JSON" chooses documents alone.
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#build-json')]);
    await chooser.setFiles([path.join(folder, 'broken.json')]);
    check(await finished(page, 'broken.json') === 'failed', 'broken.json did not fail');
    const reason = await entry(page, 'broken.json').locator('.reason').textContent();
    check(reason.startsWith('Reason: /format: expected the string "qvr JSON 1"'), `broken.json shows "${reason}"`);
    check(await entry(page, 'broken.json').locator('a[download]').count() === 0, 'a failed build offers a download');
    const summary = await page.locator('#summary').textContent();
    check(summary === '2 files: 0 converted, 0 already version 2, 1 built from JSON, 1 failed.', `the summary says: ${summary}`);
    await page.screenshot({ path: path.join(screenshotDir, 'json.png'), fullPage: true });
    await closePage(opened);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('the dark colour scheme', async () => {
  const opened = await openPage('', 'dark');
  const { page } = opened;
  await page.setInputFiles('input[type=file]', ['sample.qvr', 'broken.qvr', 'version2.qvr'].map(input));
  await finished(page, 'version2.qvr');
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check(background !== 'rgb(251, 251, 250)', 'the dark scheme keeps the light background');
  await page.screenshot({ path: path.join(screenshotDir, 'dark.png'), fullPage: true });
  await closePage(opened);
});

let passed = 0;
let failed = 0;
for (const { name, body } of cases) {
  const started = Date.now();
  try {
    await body();
    ++passed;
    console.log(`ok ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    ++failed;
    console.log(`FAILED ${name}: ${error.message}`);
  }
}
await browser.close();
server.close();
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

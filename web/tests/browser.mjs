// The page in the system's Chromium, driven through playwright-core (which never downloads a
// browser of its own), against the site served on 127.0.0.1. Every output is compared with what
// the native programs make of the same file; axe-core checks each view; the speed and memory of
// a large file are measured beside the native programs and printed.
//
//   node web/tests/browser.mjs SITE_DIR NATIVE_BUILD_DIR INPUTS_DIR SCREENSHOT_DIR
//
// INPUTS_DIR holds the test's files: sample.qvr, skin.qvr, broken.qvr (fails), version2.qvr,
// large.qvr (large enough to show progress), many-tags.qvr (more children below its root than
// one part of the tree shows), no-second-run.qvr (whose output does not convert again) and, for
// the measurements, big.qvr (the benchmark's large skin-heavy file) and mesh-100k.qvr (a mesh of
// 100,000 vectors); without them they are left out. Ends with "browser: N passed, N failed".

import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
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
// Files the test makes for itself: an empty one, one that is no cloth file, a folder of files.
const madeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvr-page-'));
fs.writeFileSync(path.join(madeDir, 'empty.qvr'), '');
fs.writeFileSync(path.join(madeDir, 'notes.qvr'), 'not a cloth file\n');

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
  // No spare renderer: the memory measured is the page's own renderer's.
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-features=SpareRendererForSitePerProcess'],
});

// `beforeLoad` runs in the page before its own scripts (an init script).
async function openPage(query = '', colorScheme = 'light', beforeLoad = null) {
  const context = await browser.newContext({ acceptDownloads: true, colorScheme, viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  if (beforeLoad) await page.addInitScript(beforeLoad);
  const problems = [];
  const fetched = []; // the paths the page asked for
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  page.on('request', (request) => fetched.push(new URL(request.url()).pathname));
  await page.goto(origin + query);
  await page.waitForSelector('body[data-core="ready"]', { timeout: 20000 });
  return { page, context, problems, fetched };
}

// Every page closes with no error of its own reported.
async function closePage({ context, problems }) {
  await context.close();
  check(problems.length === 0, `the page reported: ${problems.join('; ')}`);
}

const entry = (page, name) => page.locator(`[data-file="${name}"]`);

// No accessibility violation that axe-core finds in the page as it stands.
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
async function expectAccessible(page, view) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
    .violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')})`));
  check(violations.length === 0, `${view}: axe-core finds ${violations.join('; ')}`);
}

async function fetchText(link) {
  return link.evaluate(async (a) => (await fetch(a.href)).text());
}

// CSV as the page writes it: a byte order mark, quoted cells, CRLF.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cellText = '';
  let quoted = false;
  const body = text.replace(/^\ufeff/, '');
  for (let i = 0; i < body.length; ++i) {
    const c = body[i];
    if (quoted) {
      if (c === '"' && body[i + 1] === '"') { cellText += '"'; ++i; } else if (c === '"') quoted = false; else cellText += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(cellText); cellText = ''; } else if (c === '\r') { /* before \n */ } else if (c === '\n') {
      row.push(cellText); rows.push(row); row = []; cellText = '';
    } else cellText += c;
  }
  const [header, ...records] = rows;
  return records.map((record) => Object.fromEntries(header.map((name, i) => [name, record[i]])));
}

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

test('the sample in one click: converted, its lines, its note and the output byte for byte', async () => {
  const opened = await openPage();
  const { page, fetched } = opened;
  // Chromium runs WebAssembly's exceptions: the core built with them, and not the other.
  check(fetched.includes('/qvrcore-eh.wasm') && !fetched.includes('/qvrcore.wasm'), `the page fetched ${fetched.filter((name) => name.includes('qvrcore')).join(', ')}`);
  // Chromium has the folder picker: its button, and no folder input.
  check(await page.locator('#choose-folder').isVisible(), 'the folder picker\'s button is not shown');
  check(await page.locator('input[webkitdirectory]').count() === 0, 'a folder input beside the folder picker');
  await page.getByRole('button', { name: 'Try a sample file' }).click();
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

// A browser whose WebAssembly has no exception instructions (as the page sees it: it validates
// no module that uses them) loads the core with JavaScript exceptions, which converts, and fails
// where a file is broken, as the native programs do.
test('a browser without WebAssembly\'s exceptions: the core with JavaScript exceptions converts and fails as qvrconv', async () => {
  const opened = await openPage('', 'light', () => { WebAssembly.validate = () => false; });
  const { page, fetched } = opened;
  check(fetched.includes('/qvrcore.wasm') && !fetched.includes('/qvrcore-eh.wasm'), `the page fetched ${fetched.filter((name) => name.includes('qvrcore')).join(', ')}`);
  const names = ['sample.qvr', 'broken.qvr', 'version2.qvr'];
  await page.setInputFiles('input[type=file]', names.map(input));
  for (const name of names) {
    const expected = nativeOf(name);
    const status = await finished(page, name);
    check(status === expected.outcome, `${name}: status ${status}, qvrconv's ${expected.outcome}`);
    if (status === 'converted') await expectConverted(page, name);
    if (status === 'failed') {
      const reason = await entry(page, name).locator('.reason').textContent();
      check(reason === `Reason: ${expected.failure}`, `${name} shows "${reason}", qvr check says "${expected.failure}"`);
    }
  }
  const check2 = await entry(page, 'version2.qvr').locator('.check-failed').textContent();
  check(`fails: ${check2.replace(/^but it does not read: /, '')}` === nativeOf('version2.qvr').version2,
    `version2.qvr says "${check2}", qvr check "${nativeOf('version2.qvr').version2}"`);
  await closePage(opened);
});

const BATCH = ['skin.qvr', 'broken.qvr', 'version2.qvr', 'empty.qvr', 'many-tags.qvr', 'large.qvr', 'notes.qvr'];
const batchInput = (name) => (fs.existsSync(path.join(madeDir, name)) ? path.join(madeDir, name) : input(name));
// What the native programs make of a batch file (the files the test made lie elsewhere).
const nativeOfBatch = (name) => {
  if (!native.has(name)) native.set(name, runNative(nativeDir, batchInput(name)));
  return native.get(name);
};

test('a batch: outcomes, failures first, reasons as qvr check gives them, filters', async () => {
  batchPage = await openPage();
  const { page, problems } = batchPage;
  await page.setInputFiles('input[type=file]', BATCH.map(batchInput));
  for (const name of BATCH) {
    const expected = nativeOfBatch(name);
    const status = await finished(page, name);
    check(status === expected.outcome, `${name}: status ${status}, qvrconv's ${expected.outcome}`);
    if (status === 'converted') await expectConverted(page, name, { bytes: name !== 'large.qvr' });
    if (status !== 'converted') check(await entry(page, name).locator('a[download]').count() === 0, `${name} offers a download`);
    if (status === 'failed') {
      const reason = await entry(page, name).locator('.reason').textContent();
      check(expected.failure && reason === `Reason: ${expected.failure}`, `${name} shows "${reason}", qvr check says "${expected.failure}"`);
    }
  }
  // A version-2 file that does not read says so beside its status, in qvr check's words.
  const check2 = await entry(page, 'version2.qvr').locator('.check-failed').textContent();
  check(`fails: ${check2.replace(/^but it does not read: /, '')}` === nativeOfBatch('version2.qvr').version2,
    `version2.qvr says "${check2}", qvr check "${nativeOfBatch('version2.qvr').version2}"`);
  // The failures lead, in the order they came.
  const order = await page.locator('[data-file]').evaluateAll((items) => items.map((item) => item.dataset.file));
  const failedNames = BATCH.filter((name) => nativeOfBatch(name).outcome === 'failed');
  check(JSON.stringify(order.slice(0, failedNames.length)) === JSON.stringify(failedNames), `the list begins ${order.join(', ')}`);
  const summary = await page.locator('#summary').textContent();
  check(summary === '7 files: 3 converted, 1 already version 2, 3 failed.', `the summary says: ${summary}`);

  for (const [filter, label, names] of [
    ['failed', 'Failed (3)', failedNames],
    ['already', 'Already version 2 (1)', ['version2.qvr']],
    ['converted', 'Converted (3)', ['skin.qvr', 'many-tags.qvr', 'large.qvr']],
    ['all', 'All (7)', order],
  ]) {
    const button = page.locator(`[data-filter="${filter}"]`);
    check(await button.textContent() === label, `the ${filter} filter says "${await button.textContent()}"`);
    await button.click();
    check(await button.getAttribute('aria-pressed') === 'true', `the ${filter} filter is not pressed`);
    const shown = await page.locator('[data-file]:visible').evaluateAll((items) => items.map((item) => item.dataset.file));
    check(JSON.stringify(shown) === JSON.stringify(names), `the ${filter} filter shows ${shown.join(', ')}`);
    if (filter === 'failed') {
      await expectAccessible(page, 'the failed files');
      await page.screenshot({ path: path.join(screenshotDir, 'batch-failed.png'), fullPage: true });
    }
  }
  check(problems.length === 0, `the page reported: ${problems.join('; ')}`);
  await expectAccessible(page, 'the batch');
  await page.screenshot({ path: path.join(screenshotDir, 'batch.png'), fullPage: true });
});

// The report's row of each file against what the native programs make of it.
function checkReport(rows) {
  check(JSON.stringify(rows.map((row) => row.file).sort()) === JSON.stringify([...BATCH].sort()), `the report lists ${rows.map((row) => row.file)}`);
  for (const row of rows) {
    const expected = nativeOfBatch(row.file);
    const what = `the report's row of ${row.file}`;
    check(row.outcome === expected.outcome, `${what}: outcome ${row.outcome}`);
    check(Number(row.inputBytes) === fs.statSync(batchInput(row.file)).size, `${what}: input size ${row.inputBytes}`);
    if (expected.outcome === 'converted') {
      check(row.output === expected.outputName && Number(row.outputBytes) === expected.output.length, `${what}: output ${row.output} ${row.outputBytes}`);
    } else {
      check(row.output === '' && row.outputBytes === '', `${what}: an output`);
    }
    const reason = expected.failure || (expected.version2 && expected.version2.startsWith('fails: ') ? expected.version2.slice(7) : '');
    check(row.reason === reason, `${what}: reason "${row.reason}", not "${reason}"`);
    const offset = /at offset (\d+)$/.exec(reason);
    check(row.offset === (offset ? offset[1] : ''), `${what}: offset ${row.offset}`);
  }
  const manyTags = rows.find((row) => row.file === 'many-tags.qvr');
  check(manyTags.notCarriedOverTags === '5000' && manyTags.notCarriedOverTypes.startsWith('SimMesh_OldVtxSave (26) x 715'),
    `many-tags.qvr's tags not carried over: ${manyTags.notCarriedOverTags} ${manyTags.notCarriedOverTypes}`);
}

test('the batch\'s report: CSV and JSON, one row a file, as the outcomes', async () => {
  const { page } = batchPage;
  const csv = parseCsv(await fetchText(page.locator('a[data-report]')));
  checkReport(csv);
  const json = JSON.parse(await fetchText(page.locator('#report-json')));
  check(json.counts.all === 7 && json.counts.failed === 3, `the JSON report counts ${JSON.stringify(json.counts)}`);
  check(JSON.stringify(json.files.map((row) => row.file)) === JSON.stringify(csv.map((row) => row.file)), 'the two reports list other files');
  const broken = json.files.find((row) => row.file === 'broken.qvr');
  check(broken.offset === Number(csv.find((row) => row.file === 'broken.qvr').offset), 'the JSON report\'s offset differs');
});

test('download all: a ZIP of every output, byte for byte, and the report', async () => {
  const { page } = batchPage;
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
  check(download.suggestedFilename() === 'qvr-converted.zip', `the ZIP is named ${download.suggestedFilename()}`);
  const members = unzipSync(new Uint8Array(fs.readFileSync(await download.path())));
  const expected = ['skin.qvr', 'many-tags.qvr', 'large.qvr'].map(nativeOfBatch);
  const names = Object.keys(members).sort();
  const wanted = [...expected.map((e) => e.outputName), 'qvr-report.csv', 'qvr-report.json'].sort();
  check(JSON.stringify(names) === JSON.stringify(wanted), `the ZIP holds ${names.join(', ')}`);
  for (const native of expected) {
    check(Buffer.from(members[native.outputName]).equals(native.output), `${native.outputName} in the ZIP differs from qvrconv's`);
  }
  checkReport(parseCsv(new TextDecoder().decode(members['qvr-report.csv'])));
});

test('the tree of a large file: lazily, in parts, by keyboard; no version for a file that is no cloth file', async () => {
  const { page } = batchPage;
  const large = entry(page, 'large.qvr');
  await large.locator('button[data-tree="input"]').click();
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
  await many.locator('button[data-tree="input"]').click();
  const manyRoot = many.locator('[role="tree"] > [role="treeitem"]');
  await manyRoot.waitFor();
  const children = Number(await manyRoot.getAttribute('data-children'));
  check(children > 400, `many-tags.qvr's root has only ${children} children`);
  await manyRoot.locator('.toggle').first().click();
  const shown = many.locator('[role="treeitem"][aria-level="2"]');
  await shown.nth(199).waitFor();
  check(await shown.count() === 200, `the first part shows ${await shown.count()} children`);
  await many.getByRole('button', { name: /^Show 200 more/ }).click();
  await shown.nth(399).waitFor();
  check(await shown.count() === 400, `two parts show ${await shown.count()} children`);

  // A large list, a page of bytes at a time: the skin's first kilobyte, then the next.
  const skinItem = large.locator('[role="treeitem"][aria-level="3"]', { hasText: 'SimMesh_Skin (21)' }).first();
  await large.locator('[role="treeitem"][aria-level="2"]', { hasText: 'SimMesh (5)' }).first().locator('.toggle').click();
  await skinItem.waitFor();
  await skinItem.locator('.tag-name').click();
  const hexOf = () => large.locator('[data-hex]').textContent();
  await large.locator('[data-hex]').waitFor();
  const skinOffset = Number(await skinItem.getAttribute('data-offset'));
  const largeBytes = fs.readFileSync(input('large.qvr'));
  const hexText = (from, length) => [...largeBytes.subarray(from, from + length)].map((b) => b.toString(16).padStart(2, '0')).join(' ');
  check(await hexOf() === hexText(skinOffset, 1024), 'the skin\'s first page of bytes is not the file\'s');
  await large.getByRole('button', { name: /^The next 1,024 bytes/ }).click();
  await page.waitForFunction((text) => document.querySelector('[data-file="large.qvr"] [data-hex]').textContent === text, hexText(skinOffset + 1024, 1024));
  check(await large.locator('.entry-marks li').count() > 50, 'the page of the skin names no entries');

  for (const name of ['empty.qvr', 'notes.qvr']) {
    const item = entry(page, name);
    await item.locator('button[data-tree="input"]').click();
    const summary = await item.locator('.tree-summary dd').first().textContent();
    check(summary.includes('not a cloth file') && !summary.includes('version'), `${name}'s summary says: ${summary}`);
  }
  await expectAccessible(page, 'the tag trees');
  await page.screenshot({ path: path.join(screenshotDir, 'tree.png'), fullPage: true });
  await closePage(batchPage);
});

test('a browser without the folder picker: the folder input, and a folder chosen through it', async () => {
  const folder = path.join(madeDir, 'mods');
  fs.mkdirSync(path.join(folder, 'sub'), { recursive: true });
  fs.copyFileSync(input('sample.qvr'), path.join(folder, 'cape.qvr'));
  fs.copyFileSync(input('skin.qvr'), path.join(folder, 'sub', 'skin.QVR'));
  fs.writeFileSync(path.join(folder, 'readme.txt'), 'not taken\n');
  // As Firefox and Safari are: no showDirectoryPicker.
  const opened = await openPage('', 'light', () => {
    delete Window.prototype.showDirectoryPicker;
    delete window.showDirectoryPicker;
  });
  const { page } = opened;
  const order = await page.locator('input[type=file]').evaluateAll((inputs) => inputs.map((i) => (i.webkitdirectory ? 'folder' : 'files')));
  check(JSON.stringify(order) === '["files","folder"]', `the file inputs are ${order.join(', ')}`);
  check(await page.locator('#choose-folder').count() === 0, 'the folder picker\'s button is still there');
  check(await page.getByText('Choose a folder…').isVisible(), 'the folder input\'s label is not shown');
  await page.setInputFiles('input[type=file][webkitdirectory]', folder);
  for (const [name, native] of [['mods/cape.qvr', 'sample.qvr'], ['mods/sub/skin.QVR', 'skin.qvr']]) {
    check(await finished(page, name) === 'converted', `${name} did not convert`);
    check((await linkedBytes(page, name)).equals(nativeOf(native).output), `${name}'s output differs`);
  }
  check(await page.locator('[data-file]').count() === 2, 'a file that is not a .qvr was taken');
  await expectAccessible(page, 'the page without the folder picker');
  await page.screenshot({ path: path.join(screenshotDir, 'no-folder-picker.png'), fullPage: true });
  await closePage(opened);
});

test('opened from disk: it says at once that it must be served, and how', async () => {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  await page.goto(pathToFileURL(path.join(path.resolve(siteDir), 'index.html')).href);
  await page.waitForSelector('body[data-core="failed"]', { timeout: 3000 });
  const status = await page.locator('#core-status').textContent();
  check(/must be served.*http:\/\/127\.0\.0\.1:8000\//.test(status), `the status says: ${status}`);
  check(await page.locator('#file-input').isDisabled(), 'the files input is still usable');
  check(await page.getByRole('button', { name: 'Try a sample file' }).isDisabled(), 'the sample button is still usable');
  await page.screenshot({ path: path.join(screenshotDir, 'from-disk.png') });
  await context.close();
});

test('offline: the page reloads from its service worker and converts; it can be installed', async () => {
  const opened = await openPage();
  const { page, context } = opened;
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
  const cdp = await context.newCDPSession(page);
  const manifest = await cdp.send('Page.getAppManifest');
  check(manifest.errors.length === 0, `the manifest: ${JSON.stringify(manifest.errors)}`);
  // A test's context is a private window, where nothing installs: that one reason is expected.
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  const reasons = installabilityErrors.map((e) => e.errorId).filter((id) => id !== 'in-incognito');
  check(reasons.length === 0, `not installable: ${reasons.join(', ')}`);
  await context.setOffline(true);
  await page.reload();
  await page.waitForSelector('body[data-core="ready"]', { timeout: 20000 });
  check(await page.evaluate(() => fetch('not-in-the-site.txt').then(() => false, () => true)), 'the page still reaches its server');
  opened.problems.length = 0; // that failed fetch is the one error expected
  await page.setInputFiles('input[type=file]', [input('sample.qvr')]);
  await expectConverted(page, 'sample.qvr');
  await closePage(opened);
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
  check(starts >= 2, `the converter's worker started ${starts} times`);
  await closePage(opened);
});

// qvr dump's JSON of an input.
const nativeDump = (name) => spawnSync(path.resolve(nativeDir, 'qvr'), ['dump', input(name)],
  { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 2 ** 30 }).stdout;

// The page dumps a converted file's output, which has the file's JSON form; no-second-run.qvr's
// output (a table ending in a tag of a type the converter does not know) does not convert again,
// and the page dumps the file itself.
test('download as JSON: the file\'s JSON form as qvr dump writes it', async () => {
  const opened = await openPage();
  const { page } = opened;
  const names = ['sample.qvr', 'no-second-run.qvr'].filter((name) => fs.existsSync(input(name)));
  await page.setInputFiles('input[type=file]', names.map(input));
  for (const name of names) {
    await expectConverted(page, name);
    const button = entry(page, name).getByRole('button', { name: 'Download as JSON' });
    const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
    const jsonName = name.replace(/\.qvr$/, '.json');
    check(download.suggestedFilename() === jsonName, `the JSON is named ${download.suggestedFilename()}`);
    check(fs.readFileSync(await download.path()).equals(nativeDump(name)), `${name}: the JSON differs from qvr dump's`);
    check(await entry(page, name).locator('a[download]').count() === 1, 'the entry holds more than its output\'s link');
  }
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
  // Every view open, a tag selected: their colours too must read in the dark.
  const sample = entry(page, 'sample.qvr');
  await sample.locator('button[data-tree="output"]').click();
  await sample.locator('.tree-panel [role="treeitem"] .tag-name').first().click();
  await sample.locator('[data-hex]').waitFor();
  await sample.locator('button[data-edit]').click();
  await page.waitForFunction(() => document.querySelector('.editor-status')?.textContent.startsWith('No errors'));
  await sample.locator('button[data-meshes]').click();
  await sample.locator('button[data-view-mesh="0"]').click();
  await sample.locator('canvas[data-mesh-view="0"]').waitFor();
  await expectAccessible(page, 'the dark colour scheme');
  await page.screenshot({ path: path.join(screenshotDir, 'dark.png'), fullPage: true });
  await closePage(opened);
});


// ---- A tag's content -------------------------------------------------------------------------

test('a tag selected: its fields as qvr dump has them, its bytes as the file has them; the tables and the texts', async () => {
  const opened = await openPage();
  const { page } = opened;
  await page.getByRole('button', { name: 'Try a sample file' }).click();
  await finished(page, 'sample.qvr');
  const item = entry(page, 'sample.qvr');
  await item.locator('button[data-tree="input"]').click();
  await item.locator('button[data-tree="output"]').click();
  const [inputTree, outputTree] = [item.locator('.tree-panel').nth(0), item.locator('.tree-panel').nth(1)];
  const form = JSON.parse(nativeDump('sample.qvr'));
  const output = nativeOf('sample.qvr').output;

  // The output's tree, by keyboard: the root opened, the first mesh selected with Enter.
  const root = outputTree.locator('[role="tree"] > [role="treeitem"]');
  await root.waitFor();
  await root.focus();
  await page.keyboard.press('ArrowRight');
  const mesh = outputTree.locator('[role="treeitem"][aria-level="2"]', { hasText: 'SimMesh (5)' }).first();
  await mesh.waitFor();
  await mesh.focus();
  await page.keyboard.press('Enter');
  await outputTree.locator('[data-fields]').waitFor();
  check(await mesh.getAttribute('aria-selected') === 'true', 'Enter did not select the mesh');
  // Its part of the JSON form is qvr dump's: the sections of its mesh that a SimMesh writes.
  const jsonPart = outputTree.locator('[data-fields] .json-text');
  await jsonPart.waitFor();
  const meshPart = JSON.parse(await jsonPart.textContent()).meshes;
  check(Object.keys(meshPart).length > 0 && Object.entries(meshPart).every(([key, value]) => JSON.stringify(value) === JSON.stringify(form.meshes[0][key])),
    `the mesh's part of the JSON form is ${JSON.stringify(meshPart)}`);
  const field = async (name) => outputTree.locator('[data-fields] dt', { hasText: new RegExp(`^${name}$`) })
    .evaluate((dt) => dt.nextElementSibling.querySelector('code').textContent);
  check(await field('vertex count') === String(form.meshes[0].vertexCount), `vertex count: ${await field('vertex count')}`);
  check(await field('mesh name index') === String(form.strings.indexOf(form.meshes[0].meshName)), `mesh name index: ${await field('mesh name index')}`);
  const offset = Number(await mesh.getAttribute('data-offset'));
  const expectedHex = [...output.subarray(offset, offset + 48)].map((b) => b.toString(16).padStart(2, '0')).join(' ');
  check(await outputTree.locator('[data-hex]').textContent() === expectedHex, 'the mesh\'s bytes are not the output\'s');
  const named = await outputTree.locator('[data-hex] .mark').evaluateAll((marks) => marks.map((m) => m.title));
  check(named.includes(`vertex count = ${form.meshes[0].vertexCount}`), `the hex view names ${named.join(', ')}`);

  // A tag of lists: the mesh's force, whole.
  await mesh.locator('.toggle').click();
  const collection = mesh.locator('[role="treeitem"][aria-level="3"]').first();
  await collection.locator('.toggle').click();
  const forceName = outputTree.locator('.tag-name', { hasText: /^SimMesh_Force$/ }).first();
  await forceName.waitFor();
  await forceName.click();
  await page.waitForFunction(() => /"force"/.test(document.querySelectorAll('.tree-panel')[1].querySelector('[data-fields] .json-text')?.textContent || ''));
  const forcePart = JSON.parse(await jsonPart.textContent());
  check(JSON.stringify(forcePart) === JSON.stringify({ meshes: { force: form.meshes[0].force } }), `the force's part is ${JSON.stringify(forcePart)}`);

  // The input's tree beside it: the tables, and a String tag's text.
  await inputTree.locator('[role="tree"] > [role="treeitem"] .toggle').click();
  const table = inputTree.locator('details.table').first();
  await table.locator('summary').click();
  await table.locator('li').first().waitFor();
  const strings = await table.locator('li').allTextContents();
  check(JSON.stringify(strings) === JSON.stringify(form.strings.map((s) => `"${s}"`)), `the string table shows ${strings}`);
  const strTbl = inputTree.locator('[role="treeitem"][aria-level="2"]', { hasText: 'StrTbl (23)' }).first();
  await strTbl.locator('.toggle').click();
  await strTbl.locator('[role="treeitem"] .tag-text').first().waitFor();
  const texts = await strTbl.locator('[role="treeitem"] .tag-text').allTextContents();
  check(JSON.stringify(texts.map((t) => t.trim())) === JSON.stringify(form.strings.map((s) => `"${s}"`)), `the String tags show ${texts}`);
  await expectAccessible(page, 'the tag trees and a tag\'s content');
  await item.locator('.trees').screenshot({ path: path.join(screenshotDir, 'tag-content.png') });
  await closePage(opened);
});

// ---- The editor and the 3D view ---------------------------------------------------------------

// Typing into the editor: the caret put at the end of line `line` (from 1), then `back`
// characters left, `remove` characters deleted before it and `text` typed; the same change to
// the text as a string, for qvr to build.
async function typeAt(page, lines, { line, back = 0, remove = 0, text = '' }) {
  await page.locator('[data-json-editor]').focus();
  await page.keyboard.press('Control+Home');
  for (let i = 1; i < line; ++i) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('End');
  for (let i = 0; i < back; ++i) await page.keyboard.press('ArrowLeft');
  for (let i = 0; i < remove; ++i) await page.keyboard.press('Backspace');
  if (text) await page.keyboard.type(text);
  const at = lines[line - 1].length - back;
  lines[line - 1] = lines[line - 1].slice(0, at - remove) + text + lines[line - 1].slice(at);
}

const editorStatus = (page) => page.locator('.editor-status');

test('the editor: errors at their place as typed; an edit built as qvr builds it, and compared as qvr diff compares it', async () => {
  const opened = await openPage();
  const { page } = opened;
  await page.getByRole('button', { name: 'Try a sample file' }).click();
  await finished(page, 'sample.qvr');
  await entry(page, 'sample.qvr').locator('button[data-edit]').click();
  await page.locator('[data-json-editor]').waitFor();
  await page.waitForFunction(() => document.querySelector('.editor-status').textContent.startsWith('No errors'));
  const lines = nativeDump('sample.qvr').toString().split('\n');
  const lineOf = (text) => lines.findIndex((l) => l.includes(text)) + 1;

  // A syntax error at its line and column, then a value out of its range at its JSON Pointer,
  // each marked on its own line as it is typed.
  const valuesLine = lineOf('"values": [0, -9.8, 0, 1]');
  const countLine = lineOf('"vertexCount": 4');
  for (const [edit, says, markedLine] of [
    [{ line: valuesLine, back: 2, text: 'x' }, /^Error: line \d+, column \d+: syntax error/, valuesLine],
    [{ line: valuesLine, back: 2, remove: 1 }, /^No errors/, null],
    [{ line: countLine, back: 2, text: '-' }, /^Error: \/meshes\/0\/vertexCount: expected an unsigned 32-bit integer/, countLine],
    [{ line: countLine, back: 2, remove: 1 }, /^No errors/, null],
  ]) {
    await typeAt(page, lines, edit);
    await page.waitForFunction((pattern) => new RegExp(pattern).test(document.querySelector('.editor-status').textContent),
      says.source, { timeout: 10000 }).catch(async () => {
      const caretLine = await page.evaluate(() => window.getSelection().anchorNode.parentElement.closest('.cm-line').textContent);
      throw new Error(`after typing "${caretLine}" the editor says "${await editorStatus(page).textContent()}"`);
    });
    if (markedLine) {
      const marked = await page.locator('.cm-lintRange-error').first().evaluate((range) => range.closest('.cm-line').textContent);
      check(marked === lines[markedLine - 1], `the error is marked on "${marked}", not on line ${markedLine}`);
      await expectAccessible(page, 'the editor with an error');
      await entry(page, 'sample.qvr').locator('.edit-panel').screenshot({ path: path.join(screenshotDir, 'editor-error.png') });
    }
  }

  // The edit: a force value and the mesh's name.
  await typeAt(page, lines, { line: valuesLine, back: 8, remove: 3, text: '4.9' });
  await typeAt(page, lines, { line: lineOf('"meshName": "cape"'), back: 2, remove: 4, text: 'cloak' });
  await page.waitForFunction(() => document.querySelector('.editor-status').textContent.startsWith('No errors'));
  await page.click('button[data-build]');
  const built = page.locator('[data-built] a[download]');
  await built.waitFor();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qvr-edit-'));
  try {
    fs.writeFileSync(path.join(folder, 'edited.json'), lines.join('\n'));
    const qvr = path.resolve(nativeDir, 'qvr');
    check(spawnSync(qvr, ['build', 'edited.json', '-o', 'edited.qvr'], { cwd: folder }).status === 0, 'qvr build refuses the edited text');
    const [download] = await Promise.all([page.waitForEvent('download'), built.click()]);
    check(download.suggestedFilename() === 'sample_edited.qvr', `the built file is named ${download.suggestedFilename()}`);
    check(fs.readFileSync(await download.path()).equals(fs.readFileSync(path.join(folder, 'edited.qvr'))), 'the built file differs from qvr build\'s');
    const diff = spawnSync(qvr, ['diff', input('sample.qvr'), path.join(folder, 'edited.qvr')], { encoding: 'utf8' });
    const expected = diff.stdout.trimEnd().split('\n');
    const shown = await page.locator('[data-diff] [data-pointer]').evaluateAll((links) => links.map((a) => [a.dataset.pointer, a.textContent]));
    check(JSON.stringify(shown.map(([, text]) => text)) === JSON.stringify(expected), `the page lists ${JSON.stringify(shown)}, qvr diff ${JSON.stringify(expected)}`);
    check(shown.every(([pointer, text]) => text.startsWith(`${pointer}: `)), 'a difference does not begin with its pointer');
    // Each a link to its place: the new value selected in the editor.
    await page.locator('[data-diff] [data-pointer="/meshes/0/force/values/1"]').click();
    const selected = await page.evaluate(() => window.getSelection().toString());
    check(selected === '-4.9', `the link selects "${selected}"`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  await expectAccessible(page, 'the editor and the comparison');
  await page.screenshot({ path: path.join(screenshotDir, 'editor.png'), fullPage: true });
  await closePage(opened);
});

// How many pixels of the mesh view differ from its background (its corner's colour).
const drawnPixels = (page) => page.locator('canvas[data-mesh-view]').evaluate((canvas) => {
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const context = copy.getContext('2d');
  context.drawImage(canvas, 0, 0);
  const { data } = context.getImageData(0, 0, copy.width, copy.height);
  let differing = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] !== data[0] || data[i + 1] !== data[1] || data[i + 2] !== data[2]) ++differing;
  }
  return differing;
});

test('the 3D view of the sample\'s meshes: drawn, with a legend, a point named with its entries', async () => {
  const opened = await openPage();
  const { page } = opened;
  await page.getByRole('button', { name: 'Try a sample file' }).click();
  await finished(page, 'sample.qvr');
  await entry(page, 'sample.qvr').locator('button[data-meshes]').click();
  const form = JSON.parse(nativeDump('sample.qvr'));
  await page.locator('button[data-view-mesh]').first().waitFor();
  const values = await page.locator('button[data-view-mesh]').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('data-view-mesh')));
  check(JSON.stringify(values) === JSON.stringify(form.meshes.map((m, i) => String(i))), `the mesh buttons are ${values}`);
  for (const index of [0, 1]) {
    await page.click(`button[data-view-mesh="${index}"]`);
    await page.locator(`canvas[data-mesh-view="${index}"]`).waitFor();
    const pixels = await drawnPixels(page);
    check(pixels > 20, `meshes/${index} draws ${pixels} pixels`);
  }
  await page.click('button[data-view-mesh="0"]');
  await page.locator('canvas[data-mesh-view="0"]').waitFor();
  const legend = await page.locator('.mesh-legend li').allTextContents();
  const kinds = ['skin.vectorsA', ...Object.keys(form.meshes[0].constraints).map((kind) => `constraints.${kind}`)];
  check(JSON.stringify(legend.map((item) => item.split(':')[0])) === JSON.stringify(kinds), `the legend says ${legend.join(' | ')}`);
  // A point by its number: its entries as the JSON form has them.
  await page.getByLabel('Point number').fill('2');
  await page.getByRole('button', { name: 'Show the point' }).click();
  const info = await page.locator('.mesh-info').textContent();
  const vector = `[${form.meshes[0].skin.vectorsA[2].map((v) => (Object.is(v, -0) ? '-0.0' : String(v))).join(', ')}]`;
  check(info.includes(`skin.vectorsA/2: ${vector}`) && info.includes('constraints.Fixation.entries 0'), `point 2 says: ${info}`);
  await expectAccessible(page, 'the 3D view');
  await page.locator('canvas[data-mesh-view]').scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(screenshotDir, 'mesh.png'), fullPage: true });
  await closePage(opened);
});

// ---- Speed and memory, beside the native programs ----------------------------------------------

// The resident memory of the renderers that are not Chromium's own (its top-level UI), by pid.
function renderers() {
  const found = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!command.includes('--type=renderer') || command.includes('--top-chrome-webui')) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (rss) found.set(pid, Number(rss[1]) * 1024);
    } catch {
      // a process that ended meanwhile
    }
  }
  return found;
}

const seconds = (from, to) => Number(to - from) / 1e9;
const ratioText = (what, page, native, target, unit = 's') =>
  `${what}: page ${page.toFixed(2)} ${unit}, native ${native.toFixed(2)} ${unit}: ${(page / native).toFixed(2)} × (target ${target} ×)`;

// The stages the page's worker measured since the last call ("qvr read" and the like, see
// session.js), taken off the page's timeline.
const takeStages = (page) => page.evaluate(() => {
  const stages = performance.getEntriesByType('measure').filter((entry) => entry.name.startsWith('qvr '))
    .map(({ name, duration, detail }) => ({ name, duration, detail }));
  performance.clearMeasures();
  return stages;
});
// Where a run's seconds went: each stage, the Blob parts made during the core's work, and the
// rest (the page, its messages, and for a download the browser's writing of the file).
function stagesText(seconds, stages) {
  let measured = 0;
  const parts = stages.map(({ name, duration, detail }) => {
    measured += duration;
    const blobs = detail && detail.blobParts ? ` (Blob parts ${detail.blobParts.toFixed(0)} ms)` : '';
    return `${name.slice(4)} ${duration.toFixed(0)} ms${blobs}`;
  });
  return `${parts.join(', ')}, the rest ${(seconds * 1000 - measured).toFixed(0)} ms`;
}

// Printed, not judged: a shared machine times nothing reliably. The conversion is timed from the
// file chosen to its status, as a user waits for it; the JSON from the click to the download
// written, as qvr dump writes its file; each the best of its runs (three, two for the page's
// JSON), the native programs' beside the page's in the same run.
test('speed and memory of the benchmark\'s large file, beside the native programs', async () => {
  if (!fs.existsSync(input('big.qvr'))) {
    console.log('  (no big.qvr in the inputs: the measurements are left out)');
    return;
  }
  const before = new Set(renderers().keys());
  const opened = await openPage();
  const { page, context } = opened;
  await page.evaluate(() => window.qvrPage.idle());
  const ours = [...renderers().keys()].filter((pid) => !before.has(pid));
  const memory = () => ours.reduce((sum, pid) => sum + (renderers().get(pid) || 0), 0);
  const cdp = await context.newCDPSession(page);
  // Collected, and a few seconds for the renderer to give freed pages back, as it does by itself.
  const settle = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(3000);
  };
  await settle();
  const resting = memory();

  const bigBytes = fs.statSync(input('big.qvr')).size;
  const jsonPath = path.join(madeDir, 'big.json');
  const nativeRuns = [];
  const dumpRuns = [];
  const pageRuns = [];
  const jsonRuns = [];
  const pageStages = [];
  const jsonStages = [];
  let jsonBytes = 0;
  await takeStages(page);
  // Each round runs the native programs, then the page, so that a spell of the machine's other
  // work slows both sides of a ratio alike.
  for (let run = 0; run < 3; ++run) {
    nativeRuns.push(runNative(nativeDir, input('big.qvr')).seconds);
    const dumpStarted = process.hrtime.bigint();
    const dump = spawnSync(path.resolve(nativeDir, 'qvr'), ['dump', input('big.qvr'), '-o', jsonPath], { stdio: 'ignore' });
    dumpRuns.push(seconds(dumpStarted, process.hrtime.bigint()));
    check(dump.status === 0, 'qvr dump failed');
    jsonBytes = fs.statSync(jsonPath).size;
    fs.rmSync(jsonPath);
    await page.evaluate(() => {
      window.converted = new Promise((resolve) => {
        const started = { at: 0 };
        document.getElementById('file-input').addEventListener('change', () => { started.at = performance.now(); }, { capture: true, once: true });
        new MutationObserver((changes, observer) => {
          if (document.querySelector('[data-file="big.qvr"][data-status]')) {
            observer.disconnect();
            resolve((performance.now() - started.at) / 1000);
          }
        }).observe(document.getElementById('files'), { subtree: true, attributes: true, attributeFilter: ['data-status'] });
      });
    });
    await page.setInputFiles('input[type=file]', [input('big.qvr')]);
    pageRuns.push(await page.evaluate(() => window.converted));
    pageStages.push(await takeStages(page));
    check(await entry(page, 'big.qvr').getAttribute('data-status') === 'converted', 'big.qvr did not convert');
    // Its lists pass through as parts of their own (larger than any other file's): the bytes of
    // one run against qvrconv's, outside the times.
    if (run === 0) check(await linkedDigest(page, 'big.qvr') === sha256(runNative(nativeDir, input('big.qvr')).output), 'big.qvr: the linked bytes differ from qvrconv\'s');
    if (run > 0) {
      const jsonStarted = process.hrtime.bigint();
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }),
        entry(page, 'big.qvr').getByRole('button', { name: 'Download as JSON' }).click()]);
      const downloaded = await download.path();
      jsonRuns.push(seconds(jsonStarted, process.hrtime.bigint()));
      jsonStages.push(await takeStages(page));
      check(fs.statSync(downloaded).size === jsonBytes, 'the JSON download differs in size from qvr dump\'s');
      await download.delete();
    }
    await page.click('#clear');
    await page.evaluate(() => window.qvrPage.idle());
  }
  const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;
  const best = (runs) => runs.indexOf(Math.min(...runs));
  console.log(`  ${ratioText(`conversion of big.qvr (${mib(bigBytes)})`, Math.min(...pageRuns), Math.min(...nativeRuns), 1.5)}`);
  console.log(`    the best: ${stagesText(Math.min(...pageRuns), pageStages[best(pageRuns)])}`);
  console.log(`  ${ratioText(`JSON download of big.qvr (${mib(jsonBytes)})`, Math.min(...jsonRuns), Math.min(...dumpRuns), 2)}`);
  console.log(`    the best: ${stagesText(Math.min(...jsonRuns), jsonStages[best(jsonRuns)])}`);

  // What a file of the size that stays in a worker, its tree and its JSON took comes back.
  await page.setInputFiles('input[type=file]', [input('large.qvr')]);
  await finished(page, 'large.qvr');
  await entry(page, 'large.qvr').locator('button[data-tree="input"]').click();
  await entry(page, 'large.qvr').locator('[role="treeitem"]').first().waitFor();
  const [json] = await Promise.all([page.waitForEvent('download'),
    entry(page, 'large.qvr').getByRole('button', { name: 'Download as JSON' }).click()]);
  await json.delete();
  // The 3D view's first frame of a mesh of 100,000 vectors, from the click on its button.
  if (fs.existsSync(input('mesh-100k.qvr'))) {
    await page.setInputFiles('input[type=file]', [input('mesh-100k.qvr')]);
    await finished(page, 'mesh-100k.qvr');
    await entry(page, 'mesh-100k.qvr').locator('button[data-meshes]').click();
    await page.locator('button[data-view-mesh="0"]').click();
    const canvas = page.locator('canvas[data-mesh-view="0"]');
    await canvas.waitFor({ timeout: 30000 });
    const points = await page.locator('.mesh-legend li').first().textContent();
    await canvas.screenshot({ path: path.join(screenshotDir, 'mesh-100k.png') });
    console.log(`  3D view of meshes/0 of mesh-100k.qvr (${points}): first frame after ${await canvas.getAttribute('data-first-frame-ms')} ms (target 1,000 ms)`);
  }
  const loaded = memory();
  await page.click('#clear');
  await page.evaluate(() => window.qvrPage.idle());
  await settle();
  const cleared = memory();
  console.log(`  renderer memory: resting ${mib(resting)}, with files ${mib(loaded)}, after "Clear the list" ` +
    `${mib(cleared)}: ${(cleared / resting).toFixed(2)} × (target 1.2 ×)`);
  await closePage(opened);
});

// QVR_BROWSER_CASES=REGEX runs the cases whose names match alone (a case may need one before it).
const only = process.env.QVR_BROWSER_CASES ? new RegExp(process.env.QVR_BROWSER_CASES) : null;
let passed = 0;
let failed = 0;
for (const { name, body } of cases.filter((c) => !only || only.test(c.name))) {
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
fs.rmSync(madeDir, { recursive: true, force: true });
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

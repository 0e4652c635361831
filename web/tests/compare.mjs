// The page's core under node against the native programs, file by file: the outcome, the output's
// bytes and name, the reader's and writer's lines on each stream (qvrconv), the reason a file
// fails and how a file left as version 2 reads back (qvr check); then the file's JSON form (qvr
// dump), the places the editor's JSON Pointer locator finds in it, and the file that form builds
// (qvr build), byte for byte. Both cores are compared: the one built with WebAssembly's
// exceptions and the one with JavaScript exceptions, which browsers without them load. The
// page's own session code drives each module, so its Blob-part sink is what delivers the bytes
// compared.
//
//   node web/tests/compare.mjs SITE_DIR NATIVE_BUILD_DIR FILE_OR_FOLDER...
//
// Ends with "compare: N passed, N failed"; the exit status is 1 when any file differs.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { runNative } from './native.mjs';

const require = createRequire(import.meta.url);
const [siteDir, nativeDir, ...inputs] = process.argv.slice(2);
if (!siteDir || !nativeDir || inputs.length === 0) {
  console.error('usage: node compare.mjs SITE_DIR NATIVE_BUILD_DIR FILE_OR_FOLDER...');
  process.exit(2);
}

const files = inputs.flatMap((input) => (fs.statSync(input).isDirectory()
  ? fs.readdirSync(input).filter((name) => !name.startsWith('.')).sort().map((name) => path.join(input, name))
  : [input]));

// The page's JSON Pointer locator (an ES module of no imports), as the editor uses it.
const { pointerRange } = await import(`data:text/javascript,${encodeURIComponent(fs.readFileSync(path.resolve(siteDir, 'pointer.js'), 'utf8'))}`);
const { CoreSession } = require(path.resolve(siteDir, 'session.js'));
// Under node the module's loader cannot fetch its wasm: it is handed over.
const sessions = [];
for (const core of ['qvrcore-eh', 'qvrcore']) {
  const createQvrCore = require(path.resolve(siteDir, `${core}.js`));
  const module = await createQvrCore({ wasmBinary: fs.readFileSync(path.resolve(siteDir, `${core}.wasm`)) });
  sessions.push({ core, session: new CoreSession(module) });
}

let passed = 0;
let failed = 0;

// The sink by itself first, with parts of 4 bytes: patches over parts made before, one across a
// part and the bytes still staged, one written twice, one in the staged bytes; the bytes must
// equal the same writes on one array.
{
  const { BlobPartSink } = require(path.resolve(siteDir, 'session.js'));
  const sink = new BlobPartSink(null, 4);
  const plain = new Uint8Array(10);
  const append = (bytes, at) => { sink.append(Uint8Array.from(bytes)); plain.set(bytes, at); };
  const overwrite = (offset, bytes) => { sink.overwrite(offset, Uint8Array.from(bytes)); plain.set(bytes, offset); };
  append([0, 1, 2, 3], 0);
  append([4, 5, 6], 4);
  overwrite(2, [20, 30, 40, 50]); // across the first part and the staged bytes
  append([7, 8, 9], 7);
  overwrite(0, [100]);
  overwrite(0, [101]); // the later write wins
  overwrite(9, [90]); // staged
  const bytes = new Uint8Array(await sink.finish('application/octet-stream').arrayBuffer());
  if (Buffer.from(bytes).equals(Buffer.from(plain))) {
    ++passed;
    console.log('ok the Blob-part sink lays later writes over its parts and its staged bytes');
  } else {
    ++failed;
    console.log(`FAILED the Blob-part sink gives ${[...bytes]}, not ${[...plain]}`);
  }
}

// The reading by itself: a browser whose file streams are no byte streams reads each slice as
// one ArrayBuffer, and gets the same output; a byte stream that ends short fails the reading
// rather than leave the reserved room's old bytes in the file.
{
  const sample = path.resolve(siteDir, 'sample.qvr');
  const bytes = fs.readFileSync(sample);
  const expected = runNative(nativeDir, sample).output;
  // A Blob whose slices stream as `type` does, each short by `short` bytes.
  const streaming = (blob, type, short = 0) => ({
    size: blob.size,
    slice(from, to) {
      const part = blob.slice(from, to);
      return {
        size: part.size,
        arrayBuffer: () => part.arrayBuffer(),
        stream: () => new ReadableStream({
          type,
          async pull(controller) {
            const all = new Uint8Array(await part.arrayBuffer());
            controller.enqueue(all.subarray(0, all.length - short));
            controller.close();
          },
        }),
      };
    },
  });
  const { session } = sessions[0];
  const plain = await session.convert(streaming(new Blob([bytes]), undefined), 'sample.qvr');
  const plainBytes = plain.output ? Buffer.from(await plain.output.arrayBuffer()) : null;
  let shortRead = null;
  try {
    await session.convert(streaming(new Blob([bytes]), 'bytes', 1), 'sample.qvr');
  } catch (error) {
    shortRead = error.message;
  }
  if (plainBytes && plainBytes.equals(expected) && shortRead && shortRead.includes('could not be read whole')) {
    ++passed;
    console.log('ok a file read without byte streams converts as with them; a byte stream read short fails');
  } else {
    ++failed;
    console.log(`FAILED the reading without byte streams: ${plain.outcome}, ${plainBytes ? plainBytes.length : 0} bytes; the short read: ${shortRead}`);
  }
}

// What qvr makes of a file's JSON form: its dump (or the reason it has none) and the file the
// dump builds.
function nativeJson(file) {
  const qvr = path.resolve(nativeDir, 'qvr');
  const dump = spawnSync(qvr, ['dump', path.basename(file)],
    { cwd: path.dirname(file), stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 2 ** 31 });
  if (dump.status !== 0) {
    return { dump: null, failure: dump.stderr.toString().replace(/^qvr: [^:]*: /, '').trimEnd() };
  }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qvr-json-'));
  try {
    fs.writeFileSync(path.join(folder, 'in.json'), dump.stdout);
    const build = spawnSync(qvr, ['build', 'in.json', '-o', 'out.qvr'], { cwd: folder, stdio: ['ignore', 'ignore', 'pipe'] });
    const built = build.status === 0 ? fs.readFileSync(path.join(folder, 'out.qvr')) : null;
    // A dump may describe a file the build refuses (an output without a mesh that reads as
    // version 1 where its capsules name no table entry): qvr build's reason, without its prefix.
    const buildFailure = built ? null : build.stderr.toString().replace(/^qvr: [^:]*: /, '').trimEnd();
    return { dump: dump.stdout, built, buildFailure };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// The first of a document's values (at most a few thousand, breadth first) that the editor's
// locator does not find at the place of its JSON Pointer, or null when it finds every one.
const POINTERS_CHECKED = 4000;
const POINTER_TEXT_BYTES = 1 << 20;
function misplacedPointer(text) {
  const token = (key) => key.replace(/~/g, '~0').replace(/\//g, '~1');
  const queue = [['', JSON.parse(text)]];
  for (let checked = 0; checked < queue.length && checked < POINTERS_CHECKED; ++checked) {
    const [pointer, value] = queue[checked];
    const { from, to } = pointerRange(text, pointer);
    if (JSON.stringify(JSON.parse(text.slice(from, to))) !== JSON.stringify(value)) {
      return `${pointer || '/'} at "${text.slice(from, Math.min(to, from + 40))}"`;
    }
    if (value !== null && typeof value === 'object') {
      for (const [key, child] of Object.entries(value)) queue.push([`${pointer}/${token(key)}`, child]);
    }
  }
  return null;
}

async function compareJson(session, native, name, bytes, differences) {
  const dumped = await session.json('dump', new Blob([bytes]), name);
  if ((dumped.outcome === 'dumped') !== (native.dump !== null)) {
    differences.push(`JSON ${dumped.outcome}, qvr dump's ${native.dump ? 'written' : native.failure}`);
    return;
  }
  if (native.dump === null) {
    if (dumped.reason.text !== native.failure) {
      differences.push(`JSON reason ${JSON.stringify(dumped.reason.text)}, qvr dump's ${JSON.stringify(native.failure)}`);
    }
    return;
  }
  const json = Buffer.from(await dumped.output.arrayBuffer());
  if (!json.equals(native.dump)) {
    differences.push(`the JSON differs from qvr dump's (${json.length} against ${native.dump.length} bytes)`);
    return;
  }
  // Each pointer is found by a scan from the text's start: the small documents alone.
  const misplaced = json.length <= POINTER_TEXT_BYTES ? misplacedPointer(json.toString('utf8')) : null;
  if (misplaced) differences.push(`the editor's locator puts ${misplaced}`);
  const built = await session.json('build', new Blob([json]), 'in.json');
  const builtBytes = built.output ? Buffer.from(await built.output.arrayBuffer()) : null;
  if (!builtBytes && !native.built) {
    if (built.reason.text !== native.buildFailure) {
      differences.push(`the build refuses the JSON with ${JSON.stringify(built.reason.text)}, qvr build with ${JSON.stringify(native.buildFailure)}`);
    }
  } else if (!builtBytes || !native.built || !builtBytes.equals(native.built)) {
    differences.push(`the file built from the JSON differs from qvr build's (${built.outcome}` +
      `${built.reason ? `: ${built.reason.text}` : ''})`);
  }
}

// What one core makes of a file, against what the native programs make of it: the differences,
// and the seconds its conversion took.
async function compareCore(session, name, bytes, native, json) {
  const started = process.hrtime.bigint();
  const web = await session.convert(new Blob([bytes]), name, { lineBytes: 1 << 30 });
  const webBytes = web.output ? Buffer.from(await web.output.arrayBuffer()) : null;
  const webSeconds = Number(process.hrtime.bigint() - started) / 1e9;

  const differences = [];
  const webText = (stream) => web.lines.filter((run) => run.stream === stream).map((run) => run.text).join('');
  if (web.outcome !== native.outcome) differences.push(`outcome ${web.outcome}, qvrconv's ${native.outcome}`);
  if (web.outputName !== native.outputName) differences.push(`output name ${web.outputName}, qvrconv's ${native.outputName}`);
  if (webText('out') !== native.out) differences.push('the lines on standard output differ');
  if (webText('err') !== native.err) differences.push('the lines on standard error differ');
  if ((webBytes === null) !== (native.output === null)) {
    differences.push(`output ${webBytes ? 'made' : 'missing'}, qvrconv's ${native.output ? 'made' : 'missing'}`);
  } else if (webBytes && !webBytes.equals(native.output)) {
    differences.push(`output bytes differ (${webBytes.length} against ${native.output.length})`);
  }
  const webReason = web.outcome === 'failed' ? web.reason.text : null;
  if (webReason !== native.failure) {
    differences.push(`reason ${JSON.stringify(webReason)}, qvr check's ${JSON.stringify(native.checkLine)}`);
  }
  if (webReason !== native.driverReason) {
    differences.push(`reason ${JSON.stringify(webReason)}, qvrconv's ${JSON.stringify(native.driverReason)}`);
  }
  // A file left as version 2 is read back as qvr check reads it, and says so in check's words.
  const webVersion2 = !web.version2 ? null : !web.version2.reads ? `fails: ${web.version2.reason.text}`
    : web.version2.differenceOffset !== undefined
      ? `reads, re-encodes differently from offset ${web.version2.differenceOffset} (in a ${web.version2.differenceTag} tag)`
      : 'reads';
  if (webVersion2 !== native.version2) {
    differences.push(`version 2 ${JSON.stringify(webVersion2)}, qvr check's ${JSON.stringify(native.version2)}`);
  }
  await compareJson(session, json, name, bytes, differences);
  return { outcome: web.outcome, differences, webSeconds };
}

for (const file of files) {
  const name = path.basename(file);
  const bytes = fs.readFileSync(file);
  const native = runNative(nativeDir, file);
  const json = nativeJson(file);
  const differences = [];
  const timings = [];
  let outcome = null;
  for (const { core, session } of sessions) {
    const compared = await compareCore(session, name, bytes, native, json);
    differences.push(...compared.differences.map((difference) => `${core}: ${difference}`));
    timings.push(`${core} ${compared.webSeconds.toFixed(2)} s`);
    outcome = compared.outcome;
  }
  const timing = bytes.length >= (1 << 20)
    ? ` (${(bytes.length / (1 << 20)).toFixed(0)} MiB: page cores ${timings.join(', ')}, qvrconv ` +
      `${native.seconds.toFixed(2)} s)`
    : '';
  if (differences.length === 0) {
    ++passed;
    console.log(`ok ${name}: ${outcome}${timing}`);
  } else {
    ++failed;
    console.log(`FAILED ${name}: ${differences.join('; ')}`);
  }
}
console.log(`compare: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

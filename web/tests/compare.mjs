// The page's core under node against the native programs, file by file: the outcome, the output's
// bytes and name, the reader's and writer's lines on each stream (qvrconv), and the reason a file
// fails (qvr check). The page's own session code drives the module, so its Blob-part sink is
// what delivers the bytes compared.
//
//   node web/tests/compare.mjs SITE_DIR NATIVE_BUILD_DIR FILE_OR_FOLDER...
//
// Ends with "compare: N passed, N failed"; the exit status is 1 when any file differs.

import fs from 'node:fs';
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

const createQvrCore = require(path.resolve(siteDir, 'qvrcore.js'));
const { CoreSession } = require(path.resolve(siteDir, 'session.js'));
// Under node the module's loader cannot fetch its wasm: it is handed over.
const core = await createQvrCore({ wasmBinary: fs.readFileSync(path.resolve(siteDir, 'qvrcore.wasm')) });
const session = new CoreSession(core);

let passed = 0;
let failed = 0;
for (const file of files) {
  const name = path.basename(file);
  const bytes = fs.readFileSync(file);
  const started = process.hrtime.bigint();
  const web = await session.convert(new Blob([bytes]), name, { lineBytes: 1 << 30 });
  const webBytes = web.output ? Buffer.from(await web.output.arrayBuffer()) : null;
  const webSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  const native = runNative(nativeDir, file);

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
  const timing = bytes.length >= (1 << 20)
    ? ` (${(bytes.length / (1 << 20)).toFixed(0)} MiB: page core ${webSeconds.toFixed(2)} s, qvrconv ` +
      `${native.seconds.toFixed(2)} s, ${(webSeconds / native.seconds).toFixed(2)} ×)`
    : '';
  if (differences.length === 0) {
    ++passed;
    console.log(`ok ${name}: ${web.outcome}${timing}`);
  } else {
    ++failed;
    console.log(`FAILED ${name}: ${differences.join('; ')}`);
  }
}
console.log(`compare: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

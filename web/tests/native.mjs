// What the native programs make of a file: qvrconv run on a copy of it in a folder of its own
// (its outcome, the reader's and writer's lines on each stream, its output, the reason it gives for
// a failure) and `qvr check`'s line for it (and for a version-2 file what follows "version 2, "). The tests compare the page's core against this.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const decoder = new TextDecoder('utf-8'); // the page decodes its lines so
const PROCESSING = '\n{QVR Conv} Processing Input...\n';
const CLOSING = '\n\nAll operations complete.\n';
const ENDINGS = [
  ['converted', (output) => `\n{QVR Conv} File reformat saved to '${output}\n'`],
  ['already', () => '\n{QVR Conv} File is already formatted.\n'],
  ['failed', () => '\n{QVR Conv} Failed to read QVR contents.'],
];

// The output's name as qvrconv gives it: the first ".qvr" becomes "_reformat.qvr".
export function outputNameFor(name) {
  const at = name.indexOf('.qvr');
  return at < 0 ? `${name}_reformat.qvr` : `${name.slice(0, at)}_reformat.qvr${name.slice(at + 4)}`;
}

export function runNative(nativeDir, file) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qvr-native-'));
  try {
    const name = path.basename(file);
    const outputName = outputNameFor(name);
    fs.copyFileSync(file, path.join(folder, name));
    const started = process.hrtime.bigint();
    const run = spawnSync(path.resolve(nativeDir, 'qvrconv'), [name],
      { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    if (run.error) throw run.error;
    let out = decoder.decode(run.stdout);
    if (!out.startsWith(PROCESSING) || !out.endsWith(CLOSING)) {
      throw new Error(`qvrconv printed ${JSON.stringify(out.slice(0, 200))}`);
    }
    out = out.slice(PROCESSING.length, out.length - CLOSING.length);
    let outcome = null;
    for (const [ended, ending] of ENDINGS) {
      const line = ending(outputName);
      if (out.endsWith(line)) {
        outcome = ended;
        out = out.slice(0, out.length - line.length);
        break;
      }
    }
    const outputPath = path.join(folder, outputName);
    const output = fs.existsSync(outputPath) ? fs.readFileSync(outputPath) : null;
    const check = spawnSync(path.resolve(nativeDir, 'qvr'), ['check', name],
      { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
    const checkLine = check.stdout.toString().split('\n')[0];
    const failed = `${name}: fails: `;
    const failure = checkLine.startsWith(failed) ? checkLine.slice(failed.length) : null;
    // A version-2 file's reading back: what qvr check says after "version 2, ".
    const version2 = checkLine.startsWith(`${name}: version 2, `) ? checkLine.slice(name.length + 13) : null;
    // A failed file's reason comes last on standard error, on a line of the driver's own that the
    // page shows as the entry's reason instead.
    let err = decoder.decode(run.stderr);
    let driverReason = null;
    const reasonLine = `\n{QVR Conv} ${name}: `;
    const at = err.lastIndexOf(reasonLine);
    if (outcome === 'failed' && at >= 0 && err.endsWith('\n')) {
      driverReason = err.slice(at + reasonLine.length, -1);
      err = err.slice(0, at);
    }
    return { name, outputName, outcome, out, err, driverReason, output, checkLine, failure, version2, seconds };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

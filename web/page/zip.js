// "Download all": the outputs in one ZIP, stored as they are (they are mostly floats, which
// deflate shrinks little, and storing takes no time). Each is read from its Blob a chunk at a
// time and the ZIP is gathered as Blob parts, so that no output is copied whole into memory.

import { Zip, ZipPassThrough } from './fflate.js';

const MiB = 1 << 20;
// fflate writes no ZIP64 records: the whole must stay below 4 GiB.
export const ZIP_LIMIT_BYTES = 4 * 1024 * MiB - 64 * MiB;

// `members`: [{path, blob}]; paths that repeat get " (2)", " (3)" before their extension.
// `onProgress(fraction)` follows the packing.
export async function packZip(members, onProgress) {
  const total = members.reduce((sum, member) => sum + member.blob.size, 0);
  if (total > ZIP_LIMIT_BYTES) {
    throw new Error('the outputs are too large together for one ZIP (4 GiB at most): download them one by one');
  }
  const parts = [];
  let failure = null;
  const zip = new Zip((error, chunk) => {
    if (error) failure = error;
    else parts.push(new Blob([chunk]));
  });
  const used = new Set();
  let packed = 0;
  for (const { path, blob } of members) {
    let unique = path;
    for (let n = 2; used.has(unique); ++n) unique = path.replace(/(\.[^./]*)?$/, ` (${n})$1`);
    used.add(unique);
    const file = new ZipPassThrough(unique);
    file.mtime = new Date();
    zip.add(file);
    const reader = blob.stream().getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      file.push(value);
      packed += value.length;
      onProgress(total === 0 ? 1 : packed / total);
    }
    file.push(new Uint8Array(0), true);
  }
  zip.end();
  if (failure) throw failure;
  return new Blob(parts, { type: 'application/zip' });
}

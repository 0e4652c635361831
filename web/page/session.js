// The page's use of the core module, shared by its worker and by the tests under node: a file's
// bytes are handed to the core once, its output leaves the heap chunk by chunk as Blob parts, and
// its tag tree is fetched a part at a time.
'use strict';

(function (exports) {
  // Files are read into the heap in slices, so that no second whole copy is made on the way, a
  // few at a time: the browser reads a file faster with several reads in flight. Each read in
  // flight fills a buffer of its own again and again, where it can (readSlice).
  const READ_SLICE_BYTES = 16 << 20;
  const READS_IN_FLIGHT = 4;
  const READ_BUFFER_BYTES = 1 << 20;
  // Output chunks are gathered into Blob parts of about this size, through one staging buffer:
  // one Blob of many chunks costs the browser much less than a Blob for each, and memory used
  // again costs less than fresh memory.
  const BLOB_PART_BYTES = 16 << 20;

  // Where a file that cannot be converted here says why.
  class FileTooLargeError extends Error {}

  // Reads a slice of a file, handing each piece to `take(bytes, offset in the slice)` as it
  // comes; returns the bytes read. Where the browser's Blob streams are byte streams, through a
  // reader that fills `buffers.buffer` again and again (the reader moves it, so it is kept there
  // anew): that takes about half the time of a fresh ArrayBuffer for each slice, whose memory the
  // system must hand out and clear first. Elsewhere the slice comes as one ArrayBuffer.
  async function readSlice(slice, buffers, take) {
    let stream = null;
    let reader = null;
    try {
      stream = typeof slice.stream === 'function' ? slice.stream() : null;
      reader = stream ? stream.getReader({ mode: 'byob' }) : null;
    } catch {
      reader = null; // no byte stream
    }
    if (reader === null) {
      const bytes = new Uint8Array(await slice.arrayBuffer());
      take(bytes, 0);
      return bytes.length;
    }
    // Nothing but the read itself refers to the stream and its slice while a read is pending,
    // and Chromium loses the read when it collects them then: they are held until the end.
    const held = { slice, stream };
    readsHeld.add(held);
    try {
      let offset = 0;
      for (;;) {
        const { done, value } = await reader.read(new Uint8Array(buffers.buffer));
        buffers.buffer = value ? value.buffer : new ArrayBuffer(READ_BUFFER_BYTES);
        if (done) return offset;
        take(value, offset);
        offset += value.length;
      }
    } finally {
      readsHeld.delete(held);
    }
  }
  const readsHeld = new Set();

  // A stage of a job on the browser's performance timeline ("qvr read", "qvr convert", ...), for
  // a look at where its time goes; `detail` says more (the time the Blob parts took). A timeline
  // that takes no such measures gets none.
  function measure(name, start, end, detail) {
    try {
      performance.measure(name, { start, end, detail });
    } catch {
      // an older timeline
    }
  }

  // The output as Blob parts: each chunk the core hands out is copied out of the heap at once,
  // into a staging buffer, or one as large as a part into a part of its own. The core patches
  // size words of chunks it handed out before (a tag's size is known only once its subtree is
  // written); those bytes are written into the staging buffer while they are there, and
  // otherwise kept apart and laid over the parts at the end, by slicing the parts around them,
  // which copies nothing.
  class BlobPartSink {
    constructor(onBytes, partBytes = BLOB_PART_BYTES) {
      this.partBytes = partBytes;
      this.parts = [];
      this.size = 0;
      this.staging = null; // the bytes not yet in a part
      this.staged = 0;
      this.closed = 0; // the bytes in parts
      this.patches = new Map(); // offset -> byte, the later write winning
      this.onBytes = onBytes;
      this.partMilliseconds = 0; // spent making the parts' Blobs
    }

    append(view) {
      if (view.length >= this.partBytes) {
        // As large as a part (a list the core writes from the file as it stands): a part of its
        // own, made from the heap's bytes with no copy through the staging buffer.
        this.closePart();
        this.addPart(view);
      } else {
        if (this.staging === null) this.staging = new Uint8Array(this.partBytes);
        for (let at = 0; at < view.length;) {
          const taken = Math.min(this.staging.length - this.staged, view.length - at);
          this.staging.set(view.subarray(at, at + taken), this.staged);
          this.staged += taken;
          at += taken;
          if (this.staged === this.staging.length) this.closePart();
        }
      }
      this.size += view.length;
      if (this.onBytes) this.onBytes(this.size);
    }

    // A Blob copies its bytes: the staging buffer is free again at once.
    closePart() {
      if (this.staged === 0) return;
      this.addPart(this.staging.subarray(0, this.staged));
      this.staged = 0;
    }

    addPart(bytes) {
      const started = performance.now();
      this.parts.push({ start: this.closed, blob: new Blob([bytes]) });
      this.partMilliseconds += performance.now() - started;
      this.closed += bytes.length;
    }

    // Bytes still staged are written in place; those in a part are laid over it at the end.
    overwrite(offset, view) {
      for (let i = 0; i < view.length; ++i) {
        if (offset + i >= this.closed) this.staging[offset + i - this.closed] = view[i];
        else this.patches.set(offset + i, view[i]);
      }
    }

    finish(type) {
      this.closePart();
      this.staging = null;
      const offsets = [...this.patches.keys()].sort((a, b) => a - b);
      const pieces = [];
      let next = 0; // the first patch not yet laid
      for (const { start, blob } of this.parts) {
        const end = start + blob.size;
        let at = start;
        while (next < offsets.length && offsets[next] < end) {
          const runStart = offsets[next];
          const bytes = [];
          while (next < offsets.length && offsets[next] === runStart + bytes.length &&
                 offsets[next] < end) {
            bytes.push(this.patches.get(offsets[next]));
            ++next;
          }
          if (runStart > at) pieces.push(blob.slice(at - start, runStart - start));
          pieces.push(new Uint8Array(bytes));
          at = runStart + bytes.length;
        }
        pieces.push(at === start ? blob : blob.slice(at - start));
      }
      this.parts = [];
      this.patches.clear();
      return new Blob(pieces, { type });
    }
  }

  function decodeText(bytes) {
    return new TextDecoder('utf-8').decode(bytes);
  }

  // A tag of a tree, a String's text decoded.
  function decodeNode(node) {
    return node.text === undefined ? node : { ...node, text: decodeText(node.text) };
  }

  class CoreSession {
    // `core` is the module createQvrCore made.
    constructor(core) {
      this.core = core;
      this.treeKey = null;
      this.meshKey = null;
    }

    heapBytes() {
      return this.core.HEAPU8.length;
    }

    // Copies the file into room the core reserved for it; `onRead(bytes)` follows the reading.
    // `second`: the second file of a comparison, handed over after the first.
    async handOver(blob, maxInputBytes, onRead, second = false) {
      if (!second) {
        this.treeKey = null;
        this.meshKey = null;
      }
      if (blob.size > maxInputBytes) {
        throw new FileTooLargeError(tooLargeText(blob.size, maxInputBytes));
      }
      const pointer = second ? this.core.reserveSecondInput(blob.size) : this.core.reserveInput(blob.size);
      if (pointer < 0) {
        throw new FileTooLargeError(
          `too large for the page: ${sizeText(blob.size)} do not fit in the memory the ` +
          'browser gives it; the qvrconv program converts this file');
      }
      let next = 0;
      let read = 0;
      const reader = async () => {
        const buffers = { buffer: new ArrayBuffer(READ_BUFFER_BYTES) };
        while (next < blob.size) {
          const at = next;
          next += READ_SLICE_BYTES;
          const slice = blob.slice(at, at + READ_SLICE_BYTES);
          const taken = await readSlice(slice, buffers, (bytes, offset) => {
            // The heap's view is taken anew: it changes whenever the heap grows.
            this.core.HEAPU8.set(bytes, pointer + at + offset);
            read += bytes.length;
            if (onRead) onRead(read);
          });
          // The reserved room is not cleared: a slice read short would leave bytes of another
          // file there.
          if (taken !== slice.size) throw new Error(`the file could not be read whole (${taken} of ${slice.size} bytes at ${at})`);
        }
      };
      await Promise.all(Array.from({ length: READS_IN_FLIGHT }, reader));
    }

    // Converts a file (a Blob). The result: outcome ('converted', 'already', 'failed'),
    // outputName, reason ({what, text, offset}) for a failed file, lines ([{stream, text}]),
    // omittedLines, the tags not carried over (notCarriedOver: the first types, [{type, name,
    // count, firstOffset}]; notCarriedOverTotal: the number of types; notCarriedOverTags: of
    // tags) and output (a Blob) for a converted file.
    async convert(blob, name, options = {}) {
      const { maxInputBytes = Infinity, lineBytes = 1 << 20, onProgress } = options;
      const progress = (stage, done) => { if (onProgress) onProgress(stage, done); };
      const started = performance.now();
      try {
        await this.handOver(blob, maxInputBytes, (read) => progress('reading', read));
      } catch (error) {
        if (!(error instanceof FileTooLargeError)) throw error;
        return {
          outcome: 'failed', outputName: null, reason: { what: error.message, text: error.message },
          lines: [], omittedLines: 0, notCarriedOver: [], notCarriedOverTotal: 0,
          notCarriedOverTags: 0,
        };
      }
      const read = performance.now();
      measure('qvr read', started, read);
      progress('converting', 0);
      const sink = new BlobPartSink((written) => progress('writing', written));
      this.core.sink = sink;
      let result;
      try {
        result = this.core.convert(name, lineBytes);
      } finally {
        this.core.sink = null;
      }
      const converted = performance.now();
      measure('qvr convert', read, converted, { blobParts: sink.partMilliseconds });
      if (result.reason && result.reason.what === 'out of memory') {
        result.reason.text = 'out of memory: the page has at most 4 GiB for a file and what it ' +
          'decodes, too little for this one; the qvrconv program converts it';
      }
      result.lines = result.lines.map(({ stream, text }) => ({ stream, text: decodeText(text) }));
      if (result.outcome === 'converted') {
        result.output = sink.finish('application/octet-stream');
      }
      measure('qvr output', converted, performance.now());
      return result;
    }

    // A file's JSON form (a version-1 file as its conversion holds it), or the version-2 file a
    // JSON document describes (`kind` 'dump' or 'build'). The result: outcome ('dumped', 'built'
    // or 'failed'), outputName, reason ({text, pointer, or line and column}) for a failure, and
    // output (a Blob) for the rest.
    async json(kind, blob, name, options = {}) {
      const { maxInputBytes = Infinity } = options;
      const started = performance.now();
      try {
        await this.handOver(blob, maxInputBytes);
      } catch (error) {
        if (!(error instanceof FileTooLargeError)) throw error;
        return { outcome: 'failed', outputName: null, reason: { text: error.message } };
      }
      const read = performance.now();
      measure('qvr read', started, read);
      const sink = new BlobPartSink();
      this.core.sink = sink;
      let result;
      try {
        result = kind === 'dump' ? this.core.dumpJson(name) : this.core.buildJson(name);
      } finally {
        this.core.sink = null;
      }
      const written = performance.now();
      measure(`qvr ${kind}`, read, written, { blobParts: sink.partMilliseconds });
      if (result.outcome !== 'failed') {
        result.output = sink.finish(kind === 'dump' ? 'application/json' : 'application/octet-stream');
      }
      measure('qvr output', written, performance.now());
      return result;
    }

    // Whether a JSON document builds, as a build would say, writing nothing: the result of
    // json('build') without an output, its outcome 'checked' or 'failed'.
    async checkJson(blob, name) {
      await this.handOver(blob, Infinity);
      return this.core.checkJson(name);
    }

    // The differences between two files' JSON forms, as qvr diff lists them: {failure} or
    // {differences: [{pointer, line, summary}]}.
    async diff(blobA, nameA, blobB, nameB, maxInputBytes = Infinity) {
      await this.handOver(blobA, maxInputBytes);
      await this.handOver(blobB, maxInputBytes, null, true);
      return this.core.diffFiles(nameA, nameB);
    }

    // Reads a file's meshes for the 3D view, keeping them under `key`: {failure} or {meshes:
    // [{line, name, vertexCount, vectors, lineNodes}]}.
    async openMeshes(blob, name, key, maxInputBytes = Infinity) {
      await this.handOver(blob, maxInputBytes);
      const result = this.core.openMeshes(name);
      if (result.meshes) {
        this.meshKey = key;
        result.meshes = result.meshes.map((mesh) => ({ ...mesh, name: decodeText(mesh.name) }));
      }
      return result;
    }

    // One mesh's data ({vectorsA, vectorsB, links: [{kind, verticesPerEntry, vertices}],
    // lineNodes, lineNodeNames}) of the file kept under `key`, or null when it is not kept.
    meshGeometry(key, index) {
      if (key !== this.meshKey) return null;
      const geometry = this.core.meshGeometry(index);
      if (geometry) geometry.lineNodeNames = geometry.lineNodeNames.map(decodeText);
      return geometry;
    }

    // Opens a file's tree, keeping it under `key`: the summary ({bytes, version, tags, error,
    // counts, meshes, root, strings and nodeNames: the tables' sizes}).
    async openTree(blob, name, key, maxInputBytes = Infinity) {
      await this.handOver(blob, maxInputBytes);
      const summary = this.core.openTree(name);
      this.treeKey = key;
      summary.meshes = summary.meshes.map((mesh) =>
        ({ ...mesh, name: mesh.name === undefined ? undefined : decodeText(mesh.name) }));
      if (summary.root) summary.root = decodeNode(summary.root);
      return summary;
    }

    // Up to `count` children of the tag `id` of the tree kept under `key`, from child `first`.
    children(key, id, first, count) {
      if (key !== this.treeKey) return null;
      return this.core.treeChildren(id, first, count).map(decodeNode);
    }

    // A part of a tag's own bytes with their marks (see the core's treeBytes), and a part of the
    // string or node table, of the tree kept under `key`; null when another is kept.
    treeBytes(key, id, first, count) {
      if (key !== this.treeKey) return null;
      return this.core.treeBytes(id, first, count);
    }

    // The part of the JSON form a tag of the tree kept under `key` holds, its first `limit` bytes
    // as a Blob (output): {found, bytes, cut, output}, {failure}, {version1}; null when another
    // tree is kept.
    tagJson(key, id, limit) {
      if (key !== this.treeKey) return null;
      const sink = new BlobPartSink();
      this.core.sink = sink;
      let result;
      try {
        result = this.core.tagJson(id, limit);
      } finally {
        this.core.sink = null;
      }
      if (result && result.found) result.output = sink.finish('application/json');
      return result;
    }

    treeTable(key, nodes, first, count) {
      if (key !== this.treeKey) return null;
      return this.core.treeTable(nodes, first, count).map(decodeText);
    }

    closeTree() {
      this.core.closeTree();
      this.treeKey = null;
    }
  }

  function sizeText(bytes) {
    if (bytes < 1024) return `${bytes} bytes`;
    const units = ['KiB', 'MiB', 'GiB', 'TiB'];
    let value = bytes;
    let unit = -1;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      ++unit;
    }
    return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
  }

  function tooLargeText(bytes, maxInputBytes) {
    return `too large for the page: ${sizeText(bytes)}, and the page converts files of up to ` +
      `${sizeText(maxInputBytes)}; the qvrconv program converts this file`;
  }

  exports.BlobPartSink = BlobPartSink;
  exports.CoreSession = CoreSession;
  exports.FileTooLargeError = FileTooLargeError;
  exports.sizeText = sizeText;
})(typeof module === 'object' && module.exports ? module.exports : (self.QvrSession = {}));

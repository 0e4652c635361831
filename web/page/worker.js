// The page's worker: one core module, one job at a time, in the order the page sends them. The
// page gives it the core's script and session code as URLs and the compiled module, all fetched
// once when the page loaded, so that a worker started anew needs no network.
'use strict';

let session = null;
let jobs = Promise.resolve();

function post(message, transfer = []) {
  self.postMessage(message, transfer);
}

// The stages the job put on this worker's performance timeline, for the page's: each at its
// moment since the epoch, as the two timelines begin at different moments.
function takeMeasures() {
  const measures = performance.getEntriesByType('measure').filter((entry) => entry.name.startsWith('qvr '))
    .map(({ name, startTime, duration, detail }) => ({ name, at: performance.timeOrigin + startTime, duration, detail }));
  for (const name of new Set(measures.map((entry) => entry.name))) performance.clearMeasures(name);
  return measures;
}

// A job's result whose buffers go to the page rather than being copied.
class Transferred {
  constructor(result, buffers) {
    this.result = result;
    this.buffers = buffers;
  }
}

async function start({ coreUrl, sessionUrl, wasmModule }) {
  importScripts(coreUrl, sessionUrl);
  const core = await createQvrCore({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
  });
  session = new QvrSession.CoreSession(core);
}

async function run(message) {
  const { job } = message;
  switch (message.type) {
    case 'convert': {
      let lastPost = 0;
      const result = await session.convert(message.file, message.name, {
        maxInputBytes: message.maxInputBytes,
        lineBytes: message.lineBytes,
        onProgress(stage, done) {
          // A few updates a second at most; every change of stage goes out.
          const now = Date.now();
          if (stage === 'writing' && now - lastPost < 100) return;
          lastPost = now;
          post({ type: 'progress', job, stage, done });
        },
      });
      return result;
    }
    case 'dumpJson':
    case 'buildJson':
      return session.json(message.type === 'dumpJson' ? 'dump' : 'build', message.file, message.name,
        { maxInputBytes: message.maxInputBytes });
    case 'checkJson':
      return session.checkJson(message.file, message.name);
    case 'diff':
      return session.diff(message.fileA, message.nameA, message.fileB, message.nameB, message.maxInputBytes);
    case 'openMeshes':
      return session.openMeshes(message.file, message.name, message.key, message.maxInputBytes);
    case 'meshGeometry': {
      const geometry = session.meshGeometry(message.key, message.index);
      if (geometry === null) return null;
      return new Transferred(geometry, [geometry.vectorsA.buffer, geometry.vectorsB.buffer,
        geometry.lineNodes.buffer, ...geometry.links.map((links) => links.vertices.buffer)]);
    }
    case 'openTree':
      return session.openTree(message.file, message.name, message.key, message.maxInputBytes);
    case 'children':
      return session.children(message.key, message.id, message.first, message.count);
    case 'treeBytes':
      return session.treeBytes(message.key, message.id, message.first, message.count);
    case 'tagJson':
      return session.tagJson(message.key, message.id, message.limit);
    case 'treeTable':
      return session.treeTable(message.key, message.nodes, message.first, message.count);
    case 'closeTree':
      session.closeTree();
      return null;
    default:
      throw new Error(`unknown job ${message.type}`);
  }
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    jobs = start(message).then(
      () => post({ type: 'started' }),
      (error) => post({ type: 'broken', error: String(error && error.message || error) }));
    return;
  }
  jobs = jobs.then(async () => {
    try {
      const result = await run(message);
      const [value, buffers] = result instanceof Transferred ? [result.result, result.buffers] : [result, []];
      post({ type: 'done', job: message.job, result: value, heapBytes: session.heapBytes(), measures: takeMeasures() }, buffers);
    } catch (error) {
      // The module may be unusable after this (an abort): the page starts a new worker.
      const tooLarge = error instanceof QvrSession.FileTooLargeError;
      post({
        type: 'done', job: message.job, heapBytes: session ? session.heapBytes() : 0,
        error: String(error && error.message || error), broken: !tooLarge,
      });
    }
  });
};

// The page's workers: the core's scripts and compiled module fetched once, and a worker over
// them that is started on its first job and anew when it broke or its heap grew too large.

const MiB = 1 << 20;
// The page's limits, which the address may lower (?maxInputMiB=N&heapLimitMiB=N) to try them.
export const limits = (() => {
  const query = new URLSearchParams(location.search);
  const mib = (name, fallback) => {
    const value = Number(query.get(name));
    return Number.isFinite(value) && value > 0 ? value * MiB : fallback;
  };
  return {
    // A conversion holds the file and its decoded document in a heap of at most 4 GiB.
    maxInputBytes: mib('maxInputMiB', 1024 * MiB),
    // A worker whose heap grew past this is started anew (a heap never shrinks).
    heapLimitBytes: mib('heapLimitMiB', 256 * MiB),
  };
})();

// A module of one function that throws and catches, in the first form of WebAssembly's exception
// instructions (try, catch, throw, a tag), which the core built with them uses.
const EXCEPTIONS_MODULE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // the magic number, version 1
  0x01, 0x04, 0x01, 0x60, 0x00, 0x00, // types: () -> ()
  0x03, 0x02, 0x01, 0x00, // one function of that type
  0x0d, 0x03, 0x01, 0x00, 0x00, // one tag of that type
  0x0a, 0x0b, 0x01, 0x09, 0x00, 0x06, 0x40, 0x08, 0x00, 0x07, 0x00, 0x0b, 0x0b, // try throw catch end end
]);

// The core built with WebAssembly's exceptions where the browser has them, which converts in
// about two thirds of the time; else the one with JavaScript exceptions, which every browser runs.
function coreName() {
  return WebAssembly.validate(EXCEPTIONS_MODULE) ? 'qvrcore-eh' : 'qvrcore';
}

// Everything a worker needs, fetched when the page loads: a worker started later (after a large
// file) then needs no network.
async function loadAssets() {
  const core = coreName();
  const script = async (name) => {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    return URL.createObjectURL(new Blob([await response.text()], { type: 'text/javascript' }));
  };
  const compile = async () => {
    const response = await fetch(`${core}.wasm`);
    if (!response.ok) throw new Error(`${core}.wasm: ${response.status} ${response.statusText}`);
    // Hosts that do not serve wasm as application/wasm get the slower path.
    if ((response.headers.get('content-type') || '').startsWith('application/wasm')) {
      return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
  };
  const [coreUrl, sessionUrl, workerUrl, wasmModule] =
    await Promise.all([script(`${core}.js`), script('session.js'), script('worker.js'), compile()]);
  return { coreUrl, sessionUrl, workerUrl, wasmModule };
}

let assets = null;

// Starts loading what the workers need; the promise tells when it is there.
export function loadCore() {
  assets = loadAssets();
  return assets;
}

// A worker with the core, its jobs answered in order. It is started on the first job and anew
// after it broke or its heap grew past the limit.
export class CoreWorker {
  constructor(name, { renewOverLimit = false } = {}) {
    this.name = name;
    this.renewOverLimit = renewOverLimit;
    this.worker = null;
    this.ready = null;
    this.pending = new Map();
    this.nextJob = 1;
    this.heapBytes = 0;
    this.starts = 0;
    this.renewWhenIdle = false;
  }

  start() {
    this.ready = assets.then((loaded) => new Promise((resolve, reject) => {
      const worker = new Worker(loaded.workerUrl, { name: this.name });
      worker.onmessage = (event) => this.receive(event.data, resolve, reject);
      worker.onerror = (event) => {
        event.preventDefault();
        const error = new Error(event.message || 'the worker stopped');
        reject(error);
        this.stop(error);
      };
      worker.postMessage({
        type: 'start', coreUrl: loaded.coreUrl, sessionUrl: loaded.sessionUrl,
        wasmModule: loaded.wasmModule,
      });
      this.worker = worker;
      ++this.starts;
    }));
    return this.ready;
  }

  receive(message, resolve, reject) {
    if (message.type === 'started') {
      resolve();
    } else if (message.type === 'broken') {
      reject(new Error(message.error));
    } else if (message.type === 'progress') {
      const job = this.pending.get(message.job);
      if (job && job.onProgress) job.onProgress(message.stage, message.done);
    } else if (message.type === 'done') {
      this.heapBytes = message.heapBytes;
      // The job's stages, on the page's performance timeline too (see session.js).
      for (const { name, at, duration, detail } of message.measures || []) {
        try {
          performance.measure(name, { start: at - performance.timeOrigin, duration, detail });
        } catch {
          // an older timeline
        }
      }
      const job = this.pending.get(message.job);
      this.pending.delete(message.job);
      if (!job) return;
      if (message.error !== undefined) {
        job.reject(Object.assign(new Error(message.error), { broken: message.broken }));
        if (message.broken) this.stop(new Error(message.error));
      } else {
        job.resolve(message.result);
      }
      if (this.pending.size === 0 && (this.renewWhenIdle || (this.renewOverLimit && this.overLimit()))) this.renew();
    }
  }

  async request(message, onProgress) {
    if (!this.worker) this.start();
    await this.ready;
    const job = this.nextJob++;
    return new Promise((resolve, reject) => {
      this.pending.set(job, { resolve, reject, onProgress });
      this.worker.postMessage({ ...message, job });
    });
  }

  // A new worker in place of this one, whose heap grew (a heap never shrinks): at once when it has
  // no job, or else once its last job is done.
  renew() {
    if (this.pending.size > 0) {
      this.renewWhenIdle = true;
      return;
    }
    this.stop();
    this.start().catch(() => {}); // a failure shows in the next job
  }

  stop(reason = new Error('the worker was stopped')) {
    this.renewWhenIdle = false;
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.ready = null;
    this.heapBytes = 0;
    this.key = null;
    for (const job of this.pending.values()) job.reject(reason);
    this.pending.clear();
  }

  overLimit() {
    return this.heapBytes > limits.heapLimitBytes;
  }
}

export const converter = new CoreWorker('qvr converter');
export const treeReader = new CoreWorker('qvr tag tree');
// The editor's checks and builds, the comparisons and the 3D view's data, beside a batch that
// may be converting: renewed once idle when its heap grew past the limit.
export const workbench = new CoreWorker('qvr workbench', { renewOverLimit: true });

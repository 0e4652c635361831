// The converter's page: files chosen or dropped are converted one after another in a worker,
// each with its own entry; a file's tag tree is fetched on demand, in parts, by a second worker.
//
// The interface scripts and tests rely on: one input[type=file] (multiple); one element per file
// with data-file (its name, or its path below a dropped folder) and, once done, data-status
// (converted, already or failed); in a converted file's element an a[download] named as the
// output whose link yields the output's bytes; in a failed file's element the reason.

import { Zip, ZipPassThrough } from './fflate.js';

// ---- Settings ---------------------------------------------------------------------------------

const MiB = 1 << 20;
// The page's limits, which the address may lower (?maxInputMiB=N&heapLimitMiB=N) to try them.
const settings = (() => {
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
const LINE_BYTES = 256 * 1024; // of console text kept per file
const TREE_PART = 200; // children fetched and shown at a time
const ZIP_LIMIT_BYTES = 4 * 1024 * MiB - 64 * MiB; // a ZIP without its 64-bit extension

// ---- Text -------------------------------------------------------------------------------------

function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  const units = ['KiB', 'MiB', 'GiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    ++unit;
  }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

const count = (n, one, many = `${one}s`) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;

// Text from a file as it may be shown: control characters other than tab and line end appear
// as escapes rather than acting on the page.
function visible(text) {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g,
    (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'className') node.className = value;
    else if (name === 'text') node.textContent = value;
    else if (value !== undefined && value !== null && value !== false) node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

const announcer = document.getElementById('announcer');
function announce(text) {
  announcer.textContent = text;
}

// ---- The core, loaded once --------------------------------------------------------------------

// Everything a worker needs, fetched when the page loads: a worker started later (after a large
// file) then needs no network.
async function loadAssets() {
  const script = async (name) => {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    return URL.createObjectURL(new Blob([await response.text()], { type: 'text/javascript' }));
  };
  const compile = async () => {
    const response = await fetch('qvrcore.wasm');
    if (!response.ok) throw new Error(`qvrcore.wasm: ${response.status} ${response.statusText}`);
    // Hosts that do not serve wasm as application/wasm get the slower path.
    if ((response.headers.get('content-type') || '').startsWith('application/wasm')) {
      return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
  };
  const [coreUrl, sessionUrl, workerUrl, wasmModule] =
    await Promise.all([script('qvrcore.js'), script('session.js'), script('worker.js'), compile()]);
  return { coreUrl, sessionUrl, workerUrl, wasmModule };
}

let assets = null;

// A worker with the core, its jobs answered in order. It is started on the first job and anew
// after it broke or its heap grew past the limit.
class CoreWorker {
  constructor(name) {
    this.name = name;
    this.worker = null;
    this.ready = null;
    this.pending = new Map();
    this.nextJob = 1;
    this.heapBytes = 0;
    this.starts = 0;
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
      const job = this.pending.get(message.job);
      this.pending.delete(message.job);
      if (!job) return;
      if (message.error !== undefined) {
        job.reject(Object.assign(new Error(message.error), { broken: message.broken }));
        if (message.broken) this.stop(new Error(message.error));
      } else {
        job.resolve(message.result);
      }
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

  stop(reason = new Error('the worker was stopped')) {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.ready = null;
    this.heapBytes = 0;
    this.key = null;
    for (const job of this.pending.values()) job.reject(reason);
    this.pending.clear();
  }

  overLimit() {
    return this.heapBytes > settings.heapLimitBytes;
  }
}

const converter = new CoreWorker('qvr converter');
const treeReader = new CoreWorker('qvr tag tree');

// ---- Entries ----------------------------------------------------------------------------------

const filesList = document.getElementById('files');
const resultsSection = document.getElementById('results');
const downloadAllButton = document.getElementById('download-all');
const zipLink = document.getElementById('zip-link');
const summaryLine = document.getElementById('summary');
const entries = [];
let nextKey = 1;

const OUTCOME_TEXT = {
  converted: 'Converted',
  already: 'Already version 2: left as it is',
  failed: 'Failed',
};

class FileEntry {
  // `path` is the file's name, or its path below a dropped or chosen folder.
  constructor(file, path) {
    this.file = file;
    this.path = path;
    this.key = nextKey++;
    this.status = null;
    this.output = null;
    this.outputUrl = null;
    this.outputName = null;
    this.tree = null;

    this.outcome = element('span', { className: 'outcome', text: 'Waiting' });
    this.progress = element('progress', { max: '100', hidden: true, 'aria-label': `Progress of ${path}` });
    this.details = element('div', { className: 'details' });
    this.actions = element('div', { className: 'actions' });
    this.element = element('li', { className: 'entry', 'data-file': path },
      element('div', { className: 'entry-head' },
        element('h3', { text: path }),
        element('span', { className: 'file-size', text: sizeText(file.size) }),
        this.outcome),
      this.progress, this.details, this.actions);
  }

  showProgress(stage, done) {
    this.progress.hidden = false;
    if (stage === 'reading') {
      const percent = this.file.size === 0 ? 100 : Math.round((100 * done) / this.file.size);
      this.progress.value = percent;
      this.outcome.textContent = `Reading ${percent} %`;
    } else if (stage === 'converting') {
      this.progress.removeAttribute('value'); // the decoding takes a while and says nothing
      this.outcome.textContent = 'Converting…';
    } else {
      this.outcome.textContent = `Converting… ${sizeText(done)} written`;
    }
  }

  finish(result) {
    this.status = result.outcome;
    this.progress.hidden = true;
    this.outcome.textContent = OUTCOME_TEXT[result.outcome];
    if (result.outcome === 'failed') {
      this.details.append(element('p', { className: 'reason', text: `Reason: ${visible(result.reason.text)}` }));
    }
    if (result.notCarriedOverTags > 0) {
      this.details.append(element('p', { className: 'note', text: notCarriedOverText(result) }));
    }
    if (result.outcome === 'converted') {
      this.output = result.output;
      this.outputName = result.outputName;
      this.outputUrl = URL.createObjectURL(result.output);
      this.actions.append(element('a', {
        href: this.outputUrl, download: result.outputName,
        text: `Download ${result.outputName} (${sizeText(result.output.size)})`,
      }));
    }
    this.actions.append(this.treeButton());
    // "Download as JSON" joins these actions with the JSON form of a file.
    if (result.lines && result.lines.length > 0) this.details.append(linesBlock(result));
    // Set last: a script that waits for the status finds everything else in place.
    this.element.setAttribute('data-status', result.outcome);
  }

  // The output's path in a ZIP of all: below the folder the input came from.
  zipPath() {
    const slash = this.path.lastIndexOf('/');
    return slash < 0 ? this.outputName : this.path.slice(0, slash + 1) + this.outputName;
  }

  treeButton() {
    const button = element('button', {
      className: 'button', type: 'button', 'aria-expanded': 'false',
      text: 'Show the tag tree',
    });
    button.addEventListener('click', () => {
      if (!this.tree) {
        this.tree = new TreePanel(this);
        this.element.append(this.tree.element);
        this.tree.open();
      }
      const shown = this.tree.element.hidden;
      this.tree.element.hidden = !shown;
      button.setAttribute('aria-expanded', String(shown));
      button.textContent = shown ? 'Hide the tag tree' : 'Show the tag tree';
    });
    return button;
  }

  release() {
    if (this.outputUrl) URL.revokeObjectURL(this.outputUrl);
  }
}

// Which tags lost their content, by type: the first types of a file that has very many.
function notCarriedOverText(result) {
  const parts = result.notCarriedOver.map((group) => {
    const name = group.name.startsWith('type ') ? group.name : `${group.name} (${group.type})`;
    const where = group.count === 1 ? `at offset ${group.firstOffset}`
      : `× ${group.count.toLocaleString('en')}, the first at offset ${group.firstOffset}`;
    return `${name} ${where}`;
  });
  const more = result.notCarriedOverTotal - result.notCarriedOver.length;
  if (more > 0) parts.push(`and ${count(more, 'more type')}`);
  const tags = result.notCarriedOverTags;
  return `Not carried over: ${count(tags, 'tag')} written as ${tags === 1 ? 'a bare header' : 'bare headers'}, ` +
    `${tags === 1 ? 'its' : 'their'} content dropped: ${parts.join('; ')}.`;
}

// Names of a list the core cut short, with what it left out.
function listText(items, total, text, what) {
  const shown = items.map(text);
  if (total > items.length) shown.push(`and ${count(total - items.length, what)}`);
  return shown.join(', ');
}

function linesBlock(result) {
  const text = element('pre');
  let lines = 0;
  for (const run of result.lines) {
    text.append(element('span', { className: run.stream === 'err' ? 'line-err' : '', text: visible(run.text) }));
    lines += (run.text.match(/\n/g) || []).length;
  }
  if (result.omittedLines > 0) {
    text.append(element('span', { text: `… and ${count(result.omittedLines, 'more line')}, not shown\n` }));
  }
  const block = element('details', { className: 'lines' },
    element('summary', { text: `The reader's and writer's lines (${lines.toLocaleString('en')})` }), text);
  return block;
}

// ---- The queue --------------------------------------------------------------------------------

const queue = [];
let running = false;
const batch = { converted: 0, already: 0, failed: 0, files: 0 };

function addFiles(found) {
  if (found.length === 0) return;
  resultsSection.hidden = false;
  zipLink.hidden = true;
  for (const { file, path } of found) {
    const entry = new FileEntry(file, path);
    entries.push(entry);
    filesList.append(entry.element);
    queue.push(entry);
    ++batch.files;
  }
  updateSummary();
  if (!running) pump();
}

async function pump() {
  running = true;
  downloadAllButton.disabled = true;
  while (queue.length > 0) {
    const entry = queue.shift();
    const result = await convert(entry);
    entry.finish(result);
    ++batch[result.outcome];
    updateSummary();
    if (batch.files <= 10) {
      announce(`${entry.path}: ${OUTCOME_TEXT[result.outcome].toLowerCase()}` +
        (result.outcome === 'failed' ? `: ${result.reason.text}` : ''));
    }
    if (converter.overLimit()) converter.stop();
  }
  running = false;
  downloadAllButton.disabled = !entries.some((entry) => entry.output);
  if (batch.files > 10) announce(summaryLine.textContent);
}

async function convert(entry) {
  try {
    return await converter.request({
      type: 'convert', file: entry.file, name: entry.file.name,
      maxInputBytes: settings.maxInputBytes, lineBytes: LINE_BYTES,
    }, (stage, done) => entry.showProgress(stage, done));
  } catch (error) {
    // The worker ran out of memory or stopped: this file fails, the next gets a new worker.
    converter.stop();
    const text = `the converter stopped while converting this file (${error.message}); the ` +
      'qvrconv program may convert it';
    return { outcome: 'failed', reason: { text }, lines: [], notCarriedOverTags: 0 };
  }
}

function updateSummary() {
  const done = batch.converted + batch.already + batch.failed;
  const parts = [`${batch.converted} converted`, `${batch.already} already version 2`,
    `${batch.failed} failed`];
  summaryLine.textContent = `${count(batch.files, 'file')}: ${parts.join(', ')}` +
    (done < batch.files ? `; ${batch.files - done} to go` : '.');
}

// ---- The tag tree -----------------------------------------------------------------------------

// Requests to the tree worker for one file: it keeps one file's tree, so a request for another
// opens that one first (and a worker grown past its limit is started anew before).
async function treeRequest(entry, message) {
  if (treeReader.key !== entry.key) {
    if (treeReader.overLimit()) treeReader.stop();
    treeReader.key = null;
    const summary = await treeReader.request({
      type: 'openTree', file: entry.file, name: entry.file.name, key: entry.key,
      maxInputBytes: settings.maxInputBytes,
    });
    treeReader.key = entry.key;
    if (!message) return summary;
  }
  const result = await treeReader.request({ ...message, key: entry.key });
  if (result === null) {
    treeReader.key = null; // the worker started anew meanwhile
    return treeRequest(entry, message);
  }
  return result;
}

function tagLineText(node) {
  const parts = [`at ${node.offset}`, `sSize ${node.sSize}`, `sTotalSize ${node.sTotalSize}`];
  if (node.childCount !== undefined) parts.push(`child count ${node.childCount}`);
  return parts.join(' · ');
}

class TreePanel {
  constructor(entry) {
    this.entry = entry;
    this.summary = element('div', { className: 'tree-summary', text: 'Reading the tag tree…' });
    this.tree = element('ul', { role: 'tree', 'aria-label': `Tag tree of ${entry.path}` });
    this.tree.addEventListener('keydown', (event) => this.onKey(event));
    this.tree.addEventListener('click', (event) => this.onClick(event));
    this.element = element('div', { className: 'tree-panel', hidden: true }, this.summary, this.tree);
    this.element.setAttribute('aria-busy', 'true');
  }

  async open() {
    let summary;
    try {
      summary = await treeRequest(this.entry, null);
    } catch (error) {
      this.summary.replaceChildren(element('p', { className: 'tree-error', text: `The tree cannot be shown: ${error.message}` }));
      this.element.setAttribute('aria-busy', 'false');
      return;
    }
    this.showSummary(summary);
    if (summary.root) {
      const root = this.item(summary.root, 1);
      root.tabIndex = 0;
      this.tree.append(root);
    }
    this.element.setAttribute('aria-busy', 'false');
  }

  showSummary(summary) {
    const list = element('dl');
    const add = (term, text) => list.append(element('dt', { text: term }), element('dd', { text }));
    add('File', `${sizeText(summary.bytes)} (${summary.bytes.toLocaleString('en')} bytes), format version ${summary.version}, ${count(summary.tags, 'tag')}`);
    if (summary.counts.length > 0) {
      add('Tags by type', listText(summary.counts, summary.countsTotal,
        (c) => `${c.name} (${c.type}): ${c.count.toLocaleString('en')}`, 'more type'));
    }
    if (summary.meshes.length > 0) {
      add('Meshes and lines', listText(summary.meshes, summary.meshesTotal, (mesh) =>
        `${mesh.line ? 'SimLine' : 'SimMesh'} at ${mesh.offset}: ` +
        `${mesh.name === undefined ? 'name unknown' : `"${visible(mesh.name)}"`}, ` +
        `${mesh.vertexCount === undefined ? 'vertex count unknown' : count(mesh.vertexCount, 'vertex', 'vertices')}`,
      'more'));
    }
    this.summary.replaceChildren(list);
    if (summary.error) {
      this.summary.append(element('p', { className: 'tree-error', text: `The tree reads only as far as shown: ${summary.error.text}` }));
    }
  }

  item(node, level) {
    const line = element('span', { className: 'tag-line' },
      element('span', { className: 'toggle', 'aria-hidden': 'true', text: node.children > 0 ? '▸' : '' }),
      element('span', { className: 'tag-name', text: node.name }), ` (${node.type}) `,
      element('span', { className: 'tag-detail', text: tagLineText(node) }));
    const item = element('li', {
      role: 'treeitem', tabindex: '-1', 'aria-level': String(level), 'data-id': String(node.id),
    }, line);
    if (node.children > 0) {
      item.setAttribute('aria-expanded', 'false');
      item.dataset.children = String(node.children);
    }
    return item;
  }

  async toggle(item) {
    if (!item.hasAttribute('aria-expanded')) return;
    const expanded = item.getAttribute('aria-expanded') === 'true';
    let group = item.querySelector(':scope > [role="group"]');
    if (expanded) {
      item.setAttribute('aria-expanded', 'false');
      group.hidden = true;
      item.querySelector(':scope > .tag-line .toggle').textContent = '▸';
      return;
    }
    item.setAttribute('aria-expanded', 'true');
    item.querySelector(':scope > .tag-line .toggle').textContent = '▾';
    if (group) {
      group.hidden = false;
      return;
    }
    group = element('ul', { role: 'group' });
    item.append(group);
    await this.loadPart(item, group, 0);
  }

  // Shows the next part of a tag's children, and a button for the part after it.
  async loadPart(item, group, first) {
    const level = Number(item.getAttribute('aria-level')) + 1;
    const total = Number(item.dataset.children);
    item.setAttribute('aria-busy', 'true');
    let part;
    try {
      part = await treeRequest(this.entry, { type: 'children', id: Number(item.dataset.id), first, count: TREE_PART });
    } catch (error) {
      group.append(element('li', { role: 'none', className: 'tree-error', text: `The children cannot be shown: ${error.message}` }));
      item.removeAttribute('aria-busy');
      return;
    }
    for (const node of part) group.append(this.item(node, level));
    const shown = first + part.length;
    if (shown < total) {
      const more = element('button', {
        type: 'button', className: 'button',
        text: `Show ${Math.min(TREE_PART, total - shown).toLocaleString('en')} more (${(total - shown).toLocaleString('en')} of ${total.toLocaleString('en')} not shown)`,
      });
      const holder = element('li', { role: 'none', className: 'more' }, more);
      more.addEventListener('click', async () => {
        holder.remove();
        await this.loadPart(item, group, shown);
        const next = group.querySelectorAll(':scope > [role="treeitem"]')[shown];
        if (next) this.focus(next);
      });
      group.append(holder);
    }
    item.removeAttribute('aria-busy');
  }

  visibleItems() {
    return [...this.tree.querySelectorAll('[role="treeitem"]')].filter((item) => !item.closest('[hidden]'));
  }

  focus(item) {
    for (const other of this.tree.querySelectorAll('[role="treeitem"][tabindex="0"]')) other.tabIndex = -1;
    item.tabIndex = 0;
    item.focus();
  }

  onClick(event) {
    const line = event.target.closest('.tag-line');
    if (!line) return;
    const item = line.parentElement;
    this.focus(item);
    this.toggle(item);
  }

  onKey(event) {
    const item = event.target.closest('[role="treeitem"]');
    if (!item || event.target !== item) return;
    const items = this.visibleItems();
    const at = items.indexOf(item);
    const expandable = item.hasAttribute('aria-expanded');
    const expanded = item.getAttribute('aria-expanded') === 'true';
    let handled = true;
    switch (event.key) {
      case 'ArrowDown': if (at + 1 < items.length) this.focus(items[at + 1]); break;
      case 'ArrowUp': if (at > 0) this.focus(items[at - 1]); break;
      case 'Home': this.focus(items[0]); break;
      case 'End': this.focus(items[items.length - 1]); break;
      case 'ArrowRight':
        if (expandable && !expanded) this.toggle(item);
        else if (expanded && at + 1 < items.length && items[at + 1].parentElement.parentElement === item) this.focus(items[at + 1]);
        break;
      case 'ArrowLeft':
        if (expanded) this.toggle(item);
        else if (item.parentElement.closest('[role="treeitem"]')) this.focus(item.parentElement.closest('[role="treeitem"]'));
        break;
      case 'Enter': case ' ': this.toggle(item); break;
      default: handled = false;
    }
    if (handled) event.preventDefault();
  }
}

// ---- Download all as a ZIP --------------------------------------------------------------------

// The outputs stored as they are (they are mostly floats, which deflate shrinks little), read from
// their Blobs a chunk at a time; the ZIP itself is gathered as Blob parts.
async function downloadAll() {
  const converted = entries.filter((entry) => entry.output);
  const total = converted.reduce((sum, entry) => sum + entry.output.size, 0);
  if (total > ZIP_LIMIT_BYTES) {
    announce('The outputs are too large together for one ZIP: download them one by one.');
    summaryLine.textContent = 'The outputs are too large together for one ZIP (4 GiB at most): download them one by one.';
    return;
  }
  downloadAllButton.disabled = true;
  const label = downloadAllButton.textContent;
  const parts = [];
  let failure = null;
  const zip = new Zip((error, chunk) => {
    if (error) failure = error;
    else parts.push(new Blob([chunk]));
  });
  const used = new Set();
  let packed = 0;
  for (const entry of converted) {
    let path = entry.zipPath();
    for (let n = 2; used.has(path); ++n) path = entry.zipPath().replace(/(\.[^./]*)?$/, ` (${n})$1`);
    used.add(path);
    const member = new ZipPassThrough(path);
    member.mtime = new Date();
    zip.add(member);
    const reader = entry.output.stream().getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      member.push(value);
      packed += value.length;
      downloadAllButton.textContent = `Packing… ${total === 0 ? 100 : Math.round((100 * packed) / total)} %`;
    }
    member.push(new Uint8Array(0), true);
  }
  zip.end();
  downloadAllButton.textContent = label;
  downloadAllButton.disabled = false;
  if (failure) {
    summaryLine.textContent = `The ZIP could not be made: ${failure.message}`;
    return;
  }
  const zipBlob = new Blob(parts, { type: 'application/zip' });
  if (zipLink.href) URL.revokeObjectURL(zipLink.href);
  zipLink.href = URL.createObjectURL(zipBlob);
  zipLink.download = 'qvr-converted.zip';
  zipLink.textContent = `Save qvr-converted.zip again (${sizeText(zipBlob.size)})`;
  zipLink.hidden = false;
  zipLink.click();
  announce(`qvr-converted.zip: ${count(converted.length, 'file')}, ${sizeText(zipBlob.size)}`);
}

// ---- Choosing and dropping --------------------------------------------------------------------

const isClothName = (name) => name.toLowerCase().endsWith('.qvr');
const byPath = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

// Files dropped are taken as they are; of a folder, its .qvr files and its subfolders', in path
// order. Folders are walked with a list of their own, not by recursion.
async function filesFromDrop(dataTransfer) {
  const roots = [...dataTransfer.items]
    .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null))
    .filter(Boolean);
  if (roots.length === 0) return [...dataTransfer.files].map((file) => ({ file, path: file.name }));
  const found = [];
  const folders = [];
  for (const entry of roots) {
    if (entry.isFile) found.push({ file: await new Promise((ok, fail) => entry.file(ok, fail)), path: entry.name });
    else folders.push(entry);
  }
  const inFolders = [];
  while (folders.length > 0) {
    const folder = folders.shift();
    const reader = folder.createReader();
    for (;;) {
      const batchOfEntries = await new Promise((ok, fail) => reader.readEntries(ok, fail));
      if (batchOfEntries.length === 0) break;
      for (const entry of batchOfEntries) {
        if (entry.isDirectory) folders.push(entry);
        else if (isClothName(entry.name)) {
          inFolders.push({ file: await new Promise((ok, fail) => entry.file(ok, fail)), path: entry.fullPath.replace(/^\//, '') });
        }
      }
    }
  }
  return found.concat(inFolders.sort(byPath));
}

async function filesFromFolderHandle(handle) {
  const found = [];
  const folders = [{ handle, path: `${handle.name}/` }];
  while (folders.length > 0) {
    const folder = folders.shift();
    for await (const child of folder.handle.values()) {
      if (child.kind === 'directory') folders.push({ handle: child, path: `${folder.path}${child.name}/` });
      else if (isClothName(child.name)) found.push({ file: await child.getFile(), path: folder.path + child.name });
    }
  }
  return found.sort(byPath);
}

function wireInputs() {
  const input = document.getElementById('file-input');
  input.addEventListener('change', () => {
    addFiles([...input.files].map((file) => ({ file, path: file.name })));
    input.value = '';
  });

  const folderButton = document.getElementById('choose-folder');
  if (typeof window.showDirectoryPicker === 'function') {
    folderButton.hidden = false;
    folderButton.addEventListener('click', async () => {
      let handle;
      try {
        handle = await window.showDirectoryPicker();
      } catch {
        return; // the user closed the picker
      }
      addFiles(await filesFromFolderHandle(handle));
    });
  }

  const zone = document.getElementById('drop-zone');
  // The whole page takes drops: a file dropped beside the zone must not open in the tab instead.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) zone.classList.remove('dragging');
  });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    zone.classList.remove('dragging');
    addFiles(await filesFromDrop(event.dataTransfer));
  });

  downloadAllButton.addEventListener('click', () => downloadAll());
  document.getElementById('clear').addEventListener('click', () => {
    for (const entry of entries.filter((e) => e.status !== null)) {
      entry.release();
      entry.element.remove();
    }
    entries.splice(0, entries.length, ...entries.filter((e) => e.status === null));
    Object.assign(batch, { converted: 0, already: 0, failed: 0, files: entries.length });
    updateSummary();
    zipLink.hidden = true;
    downloadAllButton.disabled = true;
    if (entries.length === 0) resultsSection.hidden = true;
  });
}

// For scripts and tests: how often the converter's worker was started.
window.qvrPage = { workerStarts: () => converter.starts };

// ---- Start ------------------------------------------------------------------------------------

const coreStatus = document.getElementById('core-status');
wireInputs();
assets = loadAssets();
assets.then(
  () => {
    coreStatus.textContent = 'Ready. Nothing leaves this computer: the files are converted here.';
    document.body.dataset.core = 'ready';
  },
  (error) => {
    coreStatus.textContent = `The converter could not be loaded (${error.message}). The page must ` +
      'be served over http(s), not opened as a file: for instance run ' +
      '"python3 -m http.server -b 127.0.0.1" in its folder and open http://127.0.0.1:8000/.';
    document.body.dataset.core = 'failed';
  });

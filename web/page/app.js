// The converter's page: files chosen or dropped are converted one after another in a worker,
// each with its own entry; a file's tag tree is fetched on demand, in parts, by a second worker.
// A file's JSON form is written on demand, and a JSON document (chosen like a file, or through
// "Build from JSON") is built into the file it describes.
//
// The interface scripts and tests rely on: one input[type=file] (multiple); one element per file
// with data-file (its name, or its path below a dropped folder) and, once done, data-status
// (converted, already, built or failed); in a converted or built file's element an a[download]
// named as the output whose link yields the output's bytes; in a failed file's element the
// reason.

import { announce, count, element, sizeText, visible } from './text.js';
import { TreePanel } from './tree.js';
import { converter, limits, loadCore } from './workers.js';
import { packZip } from './zip.js';

const LINE_BYTES = 256 * 1024; // of console text kept per file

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
  built: 'Built from JSON',
  failed: 'Failed',
};

// A JSON document is built; every other file converted.
const isJsonName = (name) => name.toLowerCase().endsWith('.json');

class FileEntry {
  // `path` is the file's name, or its path below a dropped or chosen folder.
  constructor(file, path) {
    this.file = file;
    this.path = path;
    this.key = nextKey++;
    this.json = isJsonName(file.name);
    this.jsonUrl = null; // the file's JSON form, once written
    this.jsonName = null;
    this.jsonSize = 0;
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
    if (result.outcome === 'converted' || result.outcome === 'built') {
      this.output = result.output;
      this.outputName = result.outputName;
      this.outputUrl = URL.createObjectURL(result.output);
      this.actions.append(element('a', {
        href: this.outputUrl, download: result.outputName,
        text: `Download ${result.outputName} (${sizeText(result.output.size)})`,
      }));
    }
    if (!this.json) this.actions.append(this.treeButton());
    if (result.outcome === 'converted' || result.outcome === 'already') {
      this.actions.append(this.jsonButton());
    }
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

  // The file's JSON form, written by the converter's worker on the first click and kept.
  jsonButton() {
    const button = element('button', { className: 'button secondary', type: 'button', text: 'Download as JSON' });
    button.addEventListener('click', async () => {
      if (!this.jsonUrl) {
        button.disabled = true;
        button.textContent = 'Writing the JSON…';
        const result = await jsonJob('dumpJson', this);
        button.disabled = false;
        button.textContent = 'Download as JSON';
        if (result.outcome === 'failed') {
          this.details.append(element('p', { className: 'reason', text: `The JSON could not be written: ${visible(result.reason.text)}` }));
          announce(`${this.path}: the JSON could not be written`);
          return;
        }
        this.jsonUrl = URL.createObjectURL(result.output);
        this.jsonName = result.outputName;
        this.jsonSize = result.output.size;
      }
      // A link made for the download and gone again: the entry's one link is its output's.
      const link = element('a', { href: this.jsonUrl, download: this.jsonName });
      document.body.append(link);
      link.click();
      link.remove();
      announce(`${this.jsonName}: ${sizeText(this.jsonSize)}`);
    });
    return button;
  }

  release() {
    if (this.outputUrl) URL.revokeObjectURL(this.outputUrl);
    if (this.jsonUrl) URL.revokeObjectURL(this.jsonUrl);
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
const batch = { converted: 0, already: 0, built: 0, failed: 0, files: 0 };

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
    const result = entry.json ? await jsonJob('buildJson', entry) : await convert(entry);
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
      maxInputBytes: limits.maxInputBytes, lineBytes: LINE_BYTES,
    }, (stage, done) => entry.showProgress(stage, done));
  } catch (error) {
    // The worker ran out of memory or stopped: this file fails, the next gets a new worker.
    converter.stop();
    const text = `the converter stopped while converting this file (${error.message}); the ` +
      'qvrconv program may convert it';
    return { outcome: 'failed', reason: { text }, lines: [], notCarriedOverTags: 0 };
  }
}

// A JSON job in the converter's worker, after the files before it: a file's dump, or a build.
async function jsonJob(type, entry) {
  try {
    const result = await converter.request({
      type, file: entry.file, name: entry.file.name, maxInputBytes: limits.maxInputBytes,
    });
    if (converter.overLimit()) converter.stop();
    return result;
  } catch (error) {
    converter.stop();
    return { outcome: 'failed', reason: { text: `the converter stopped (${error.message})` }, lines: [], notCarriedOverTags: 0 };
  }
}

function updateSummary() {
  const done = batch.converted + batch.already + batch.built + batch.failed;
  const parts = [`${batch.converted} converted`, `${batch.already} already version 2`,
    ...(batch.built > 0 ? [`${batch.built} built from JSON`] : []), `${batch.failed} failed`];
  summaryLine.textContent = `${count(batch.files, 'file')}: ${parts.join(', ')}` +
    (done < batch.files ? `; ${batch.files - done} to go` : '.');
}

// ---- Download all as a ZIP --------------------------------------------------------------------

async function downloadAll() {
  const converted = entries.filter((entry) => entry.output);
  const label = downloadAllButton.textContent;
  downloadAllButton.disabled = true;
  let zipBlob;
  try {
    zipBlob = await packZip(converted.map((entry) => ({ path: entry.zipPath(), blob: entry.output })),
      (fraction) => { downloadAllButton.textContent = `Packing… ${Math.round(100 * fraction)} %`; });
  } catch (error) {
    summaryLine.textContent = `The ZIP could not be made: ${error.message}.`;
    announce(summaryLine.textContent);
    return;
  } finally {
    downloadAllButton.textContent = label;
    downloadAllButton.disabled = false;
  }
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
  // JSON documents to build, from a chooser of their own (the page's one file input takes them
  // too, with its cloth files).
  document.getElementById('build-json').addEventListener('click', () => {
    const chooser = element('input', { type: 'file', accept: '.json,application/json', multiple: true });
    chooser.addEventListener('change', () => addFiles([...chooser.files].map((file) => ({ file, path: file.name }))));
    chooser.click();
  });
  document.getElementById('clear').addEventListener('click', () => {
    for (const entry of entries.filter((e) => e.status !== null)) {
      entry.release();
      entry.element.remove();
    }
    entries.splice(0, entries.length, ...entries.filter((e) => e.status === null));
    Object.assign(batch, { converted: 0, already: 0, built: 0, failed: 0, files: entries.length });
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
loadCore().then(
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

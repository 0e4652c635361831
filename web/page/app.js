// The converter's page: files chosen or dropped are converted one after another in a worker,
// each with its own entry; a file's tag tree is fetched on demand, in parts, by a second worker.
// A file's JSON form is written on demand, and a JSON document (chosen like a file, or through
// "Build from JSON") is built into the file it describes. The list shows failures first and
// filters by outcome; a report of the batch (CSV and JSON) goes with it and into the ZIP of all.
//
// The interface scripts and tests rely on: the files input as the page's first input[type=file]
// (multiple); where the browser has no folder picker, a folder input[type=file][webkitdirectory]
// after it; one element per file with data-file (its name, or its path below a dropped or chosen
// folder) and, once done, data-status (converted, already, built or failed); in a converted or
// built file's element an a[download] named as the output whose link yields the output's bytes;
// in a failed file's element the reason; [data-filter] buttons (all, converted, already, failed)
// with their counts; a[data-report] for the batch's CSV report; in a file's element
// button[data-edit] (editor.js) and the buttons of the 3D view (mesh.js).

import { announce, count, element, sizeText, visible, withProgramLinks } from './text.js';
import { TreePanel } from './tree.js';
import { converter, limits, loadCore, treeReader, workbench } from './workers.js';
import { packZip } from './zip.js';
import { REPORT_CSV, REPORT_JSON, reportBlobs, reportRow } from './report.js';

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
    this.trees = {}; // the input's and the output's tag trees, once opened
    this.treesElement = null;
    this.panels = {}; // the edit panel and the 3D view, once opened
    this.row = null; // the entry's row of the report, once done

    this.outcome = element('span', { className: 'outcome', text: 'Waiting' });
    this.progress = element('progress', { max: '100', hidden: true, 'aria-label': `Progress of ${path}` });
    this.head = element('div', { className: 'entry-head' },
      element('h3', { text: path }),
      element('span', { className: 'file-size', text: sizeText(file.size) }),
      this.outcome);
    this.details = element('div', { className: 'details' });
    this.actions = element('div', { className: 'actions' });
    this.element = element('li', { className: 'entry', 'data-file': path },
      this.head, this.progress, this.details, this.actions);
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
    this.row = reportRow(this.path, this.file.size, result);
    this.progress.hidden = true;
    this.outcome.textContent = OUTCOME_TEXT[result.outcome];
    if (result.outcome === 'failed') {
      this.details.append(element('p', { className: 'reason' }, 'Reason: ', ...withProgramLinks(visible(result.reason.text))));
    }
    if (result.version2) this.head.append(...version2Note(result.version2));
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
    if (!this.json) this.actions.append(this.treeButton('input'));
    if (this.output) this.actions.append(this.treeButton('output'));
    // A version-2 file that does not read has no JSON form.
    if (result.outcome === 'converted' || (result.outcome === 'already' && result.version2.reads)) {
      this.actions.append(this.jsonButton(), this.panelButton('edit', 'Edit as JSON', async () => {
        const { EditPanel } = await import('./editor.js');
        return new EditPanel(this, workbench);
      }), this.panelButton('meshes', 'View the meshes in 3D', async () => {
        const { MeshPanel } = await import('./mesh.js');
        return new MeshPanel(this, workbench);
      }));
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

  // The input's or the output's tag tree, side by side when both are shown.
  treeButton(which) {
    const label = which === 'input' ? 'The tags of the file' : 'The tags of the output';
    const button = element('button', {
      className: 'button', type: 'button', 'aria-expanded': 'false', 'data-tree': which, text: `Show ${label.toLowerCase()}`,
    });
    button.addEventListener('click', () => {
      if (!this.trees[which]) {
        if (!this.treesElement) {
          this.treesElement = element('div', { className: 'trees' });
          this.element.append(this.treesElement);
        }
        this.trees[which] = new TreePanel(this, which);
        // The input's first, whichever was opened first.
        if (which === 'input') this.treesElement.prepend(this.trees[which].element);
        else this.treesElement.append(this.trees[which].element);
        this.trees[which].open();
      }
      const panel = this.trees[which].element;
      panel.hidden = !panel.hidden;
      button.setAttribute('aria-expanded', String(!panel.hidden));
      button.textContent = `${panel.hidden ? 'Show' : 'Hide'} ${label.toLowerCase()}`;
      this.treesElement.classList.toggle('both', Object.values(this.trees).filter((tree) => !tree.element.hidden).length === 2);
    });
    return button;
  }

  // A button that shows and hides a panel of the entry, made (`make`, its module loaded only
  // then) and opened on the first click. The edit panel's button is button[data-edit].
  panelButton(kind, label, make) {
    const button = element('button', {
      className: 'button secondary', type: 'button', 'aria-expanded': 'false', text: label,
      'data-edit': kind === 'edit' ? '' : null, 'data-meshes': kind === 'meshes' ? '' : null,
    });
    button.addEventListener('click', async () => {
      if (!this.panels[kind]) {
        button.disabled = true;
        try {
          this.panels[kind] = await make();
        } catch (error) {
          this.details.append(element('p', { className: 'reason', text: `${label} is not available: ${error.message}` }));
          return;
        } finally {
          button.disabled = false;
        }
        this.element.append(this.panels[kind].element);
        this.panels[kind].element.hidden = true;
        this.panels[kind].open().catch((error) => {
          this.panels[kind].element.append(element('p', { className: 'reason', text: `It stopped: ${error.message}` }));
        });
      }
      const panel = this.panels[kind].element;
      panel.hidden = !panel.hidden;
      button.setAttribute('aria-expanded', String(!panel.hidden));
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
        const result = await dumpJob(this);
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
    for (const panel of Object.values(this.panels)) panel.release();
  }
}

// What reading a file left as version 2 back found, beside its status: `qvr check`'s words.
function version2Note(check) {
  if (!check.reads) {
    return [element('span', { className: 'check-failed' }, `but it does not read: ${visible(check.reason.text)}`)];
  }
  if (check.differenceOffset !== undefined) {
    return [element('span', { className: 'check-note' },
      `it reads, but is not as qvrconv writes it from offset ${check.differenceOffset} (in a ${check.differenceTag} tag)`)];
  }
  return [];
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
  // Of a type the converter does not know, or outside every mesh that could take their content.
  return `Not carried over: ${count(tags, 'tag')} written empty (${tags === 1 ? 'its' : 'their'} ` +
    `12-byte header only, the content dropped): ${parts.join('; ')}.`;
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
    element('summary', { text: `What the converter printed (${count(lines, 'line')}, as qvrconv prints them)` }), text);
  return block;
}

// ---- The list: failures first, filtered by outcome --------------------------------------------

const filterButtons = [...document.querySelectorAll('[data-filter]')];
let shownOutcome = 'all';
let failedAtTop = 0; // the failed entries lead the list, in the order they failed

function applyFilter(entry) {
  entry.element.hidden = shownOutcome !== 'all' && entry.status !== shownOutcome;
}

function placeFinished(entry) {
  if (entry.status === 'failed') {
    filesList.insertBefore(entry.element, filesList.children[failedAtTop] || null);
    ++failedAtTop;
  }
  applyFilter(entry);
}

function showOutcome(outcome) {
  shownOutcome = outcome;
  for (const button of filterButtons) button.setAttribute('aria-pressed', String(button.dataset.filter === outcome));
  for (const entry of entries) applyFilter(entry);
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
    applyFilter(entry);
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
    placeFinished(entry);
    ++batch[result.outcome];
    reports.stale = true;
    updateSummary();
    if (batch.files <= 10) {
      announce(`${entry.path}: ${OUTCOME_TEXT[result.outcome].toLowerCase()}` +
        (result.outcome === 'failed' ? `: ${result.reason.text}` : ''));
    }
    if (converter.overLimit()) converter.renew();
  }
  running = false;
  downloadAllButton.disabled = !entries.some((entry) => entry.output);
  reports.update();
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
    converter.renew();
    const text = `the converter stopped while converting this file (${error.message}); the ` +
      'qvrconv program may convert it';
    return { outcome: 'failed', reason: { text }, lines: [], notCarriedOverTags: 0 };
  }
}

// A JSON job in the converter's worker, after the files before it: a file's dump, or a build.
// `file` is what the core reads (the entry's own file, or its output).
async function jsonJob(type, entry, file = entry.file) {
  try {
    const result = await converter.request({
      type, file, name: entry.file.name, maxInputBytes: limits.maxInputBytes,
    });
    if (converter.overLimit()) converter.renew();
    return result;
  } catch (error) {
    converter.renew();
    return { outcome: 'failed', reason: { text: `the converter stopped (${error.message})` }, lines: [], notCarriedOverTags: 0 };
  }
}

// A file's JSON form. A converted file's is its output's (a file and its conversion have one
// dump), which the core reads without converting the file first; where the output gives none (a
// file of tables alone whose output does not convert again), the file's own.
async function dumpJob(entry) {
  if (entry.status === 'converted' && entry.output) {
    const result = await jsonJob('dumpJson', entry, entry.output);
    if (result.outcome !== 'failed') return result;
  }
  return jsonJob('dumpJson', entry);
}

function updateSummary() {
  const done = batch.converted + batch.already + batch.built + batch.failed;
  const parts = [`${batch.converted} converted`, `${batch.already} already version 2`,
    ...(batch.built > 0 ? [`${batch.built} built from JSON`] : []), `${batch.failed} failed`];
  summaryLine.textContent = `${count(batch.files, 'file')}: ${parts.join(', ')}` +
    (done < batch.files ? `; ${batch.files - done} to go` : '.');
  const counts = { all: batch.files, converted: batch.converted, already: batch.already, failed: batch.failed };
  for (const button of filterButtons) {
    const outcome = button.dataset.filter;
    const label = { all: 'All', converted: 'Converted', already: 'Already version 2', failed: 'Failed' }[outcome];
    button.textContent = `${label} (${counts[outcome].toLocaleString('en')})`;
  }
}

// ---- The batch's report -----------------------------------------------------------------------

const reports = {
  csvLink: document.getElementById('report-csv'),
  jsonLink: document.getElementById('report-json'),
  stale: true,
  rows() {
    return entries.filter((entry) => entry.row).map((entry) => entry.row);
  },
  // Made anew when the list changed: at the end of a batch, and on a click before that.
  update() {
    if (!this.stale) return;
    this.stale = false;
    for (const link of [this.csvLink, this.jsonLink]) if (link.href) URL.revokeObjectURL(link.href);
    const rows = this.rows();
    this.csvLink.closest('.reports').hidden = rows.length === 0;
    if (rows.length === 0) {
      this.csvLink.removeAttribute('href');
      this.jsonLink.removeAttribute('href');
      return;
    }
    const { csv, json } = reportBlobs(rows);
    this.csvLink.href = URL.createObjectURL(csv);
    this.jsonLink.href = URL.createObjectURL(json);
  },
};
for (const link of [reports.csvLink, reports.jsonLink]) link.addEventListener('click', () => reports.update());

// ---- Download all as a ZIP --------------------------------------------------------------------

async function downloadAll() {
  const converted = entries.filter((entry) => entry.output);
  const label = downloadAllButton.textContent;
  downloadAllButton.disabled = true;
  const { csv, json } = reportBlobs(reports.rows());
  let zipBlob;
  try {
    const members = converted.map((entry) => ({ path: entry.zipPath(), blob: entry.output }));
    zipBlob = await packZip([...members, { path: REPORT_CSV, blob: csv }, { path: REPORT_JSON, blob: json }],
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
  announce(`qvr-converted.zip: ${count(converted.length, 'file')} and the report, ${sizeText(zipBlob.size)}`);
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

// A folder chosen through the folder input: its .qvr files and its subfolders', in path order.
function filesFromFolderInput(files) {
  return [...files].filter((file) => isClothName(file.name))
    .map((file) => ({ file, path: file.webkitRelativePath || file.name })).sort(byPath);
}

// Where the browser has a folder picker, its button; elsewhere the folder input that Firefox and
// Safari support.
function wireFolderChoice() {
  const folderButton = document.getElementById('choose-folder');
  const folderInput = document.getElementById('folder-input');
  if (typeof window.showDirectoryPicker === 'function') {
    folderInput.remove();
    document.getElementById('folder-label').remove();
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
    return;
  }
  folderButton.remove();
  folderInput.addEventListener('change', () => {
    addFiles(filesFromFolderInput(folderInput.files));
    folderInput.value = '';
  });
}

// The sample the site carries, the file examples/sample.qvr of the sources.
async function addSample() {
  const response = await fetch('sample.qvr');
  if (!response.ok) throw new Error(`sample.qvr: ${response.status} ${response.statusText}`);
  const file = new File([await response.blob()], 'sample.qvr', { type: 'application/octet-stream' });
  addFiles([{ file, path: file.name }]);
}

function clearList() {
  for (const entry of entries.filter((e) => e.status !== null)) {
    entry.release();
    entry.element.remove();
  }
  entries.splice(0, entries.length, ...entries.filter((e) => e.status === null));
  Object.assign(batch, { converted: 0, already: 0, built: 0, failed: 0, files: entries.length });
  failedAtTop = 0;
  updateSummary();
  reports.stale = true;
  reports.update();
  zipLink.hidden = true;
  if (zipLink.href) URL.revokeObjectURL(zipLink.href);
  zipLink.removeAttribute('href');
  downloadAllButton.disabled = true;
  if (entries.length === 0) resultsSection.hidden = true;
  // A worker's heap never shrinks: what the files took comes back with new workers.
  treeReader.stop();
  workbench.stop();
  converter.renew();
}

function wireInputs() {
  const input = document.getElementById('file-input');
  input.addEventListener('change', () => {
    addFiles([...input.files].map((file) => ({ file, path: file.name })));
    input.value = '';
  });
  wireFolderChoice();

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

  document.getElementById('try-sample').addEventListener('click', () => addSample().catch((error) => {
    coreStatus.textContent = `The sample could not be loaded (${error.message}).`;
  }));
  downloadAllButton.addEventListener('click', () => downloadAll());
  // JSON documents to build, from a chooser of their own (the page's files input takes them
  // too, with its cloth files).
  document.getElementById('build-json').addEventListener('click', () => {
    const chooser = element('input', { type: 'file', accept: '.json,application/json', multiple: true });
    chooser.addEventListener('change', () => addFiles([...chooser.files].map((file) => ({ file, path: file.name }))));
    chooser.click();
  });
  for (const button of filterButtons) button.addEventListener('click', () => showOutcome(button.dataset.filter));
  document.getElementById('clear').addEventListener('click', clearList);
  updateSummary();
}

// For scripts and tests: how often the converter's worker was started, and a promise of the
// moment the page has nothing to do and its converter's worker is started.
window.qvrPage = {
  workerStarts: () => converter.starts,
  async idle() {
    while (running || converter.pending.size > 0 || converter.renewWhenIdle) {
      await new Promise((resolve) => { setTimeout(resolve, 50); });
    }
    if (converter.ready) await converter.ready;
  },
};

// ---- Start ------------------------------------------------------------------------------------

const coreStatus = document.getElementById('core-status');
wireInputs();
loadCore().then(
  () => {
    // Started now, so that the first file does not wait for it.
    converter.start().catch(() => {}); // a failure shows in the first job
    coreStatus.textContent = 'Ready. Nothing leaves this computer: the files are converted here.';
    document.body.dataset.core = 'ready';
    // The site kept for offline use, and installable as an app.
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
  },
  (error) => {
    coreStatus.textContent = `The converter could not be loaded (${error.message}). The page must ` +
      'be served over http(s), not opened as a file: for instance run ' +
      '"python3 -m http.server -b 127.0.0.1" in its folder and open http://127.0.0.1:8000/.';
    document.body.dataset.core = 'failed';
  });

// A file's JSON form in an editor (CodeMirror 6, bundled into codemirror.js), checked as it is
// typed by the build's own checks in a worker, each error marked at its place; "Build" makes the
// file the text describes, and the comparison of that file with the original lists the same
// differences as qvr diff, each a link to its place in the text.
//
// The interface: button[data-edit] (in the file's element) opens [data-json-editor], the text's
// element that takes focus and keyboard input; button[data-build] builds it; the built file
// appears in [data-built] with its a[download]; [data-diff] holds one [data-pointer] element per
// difference, its text beginning with the JSON Pointer.

import {
  EditorView, EditorState, EditorSelection, keymap, lineNumbers, highlightActiveLine,
  highlightActiveLineGutter, drawSelection, defaultKeymap, history, historyKeymap, indentWithTab,
  syntaxHighlighting, HighlightStyle, tags, bracketMatching, foldGutter, foldKeymap, json, linter,
  lintGutter, search, searchKeymap,
} from './codemirror.js';
import { announce, count, element, sizeText, visible } from './text.js';
import { pointerRange } from './pointer.js';

// The largest JSON form the page edits: past it, typing and the checks as you type get slow.
export const EDITOR_LIMIT_BYTES = 32 << 20;
const CHECK_DELAY_MS = 500;

// Colours from the page's own scheme, light or dark.
const highlight = HighlightStyle.define([
  { tag: tags.propertyName, color: 'var(--json-key)' },
  { tag: tags.string, color: 'var(--json-string)' },
  { tag: tags.number, color: 'var(--json-number)' },
  { tag: [tags.bool, tags.null], color: 'var(--json-keyword)' },
]);

// The place a build's reason names in the text: its JSON Pointer, or its line and column.
export function reasonRange(text, doc, reason) {
  if (reason.pointer !== undefined) {
    const { from, to } = pointerRange(text, reason.pointer);
    // A whole object or list is marked on its first line.
    return { from, to: Math.min(to, doc.lineAt(from).to) || from + 1 };
  }
  if (reason.line !== undefined) {
    const line = doc.line(Math.min(Math.max(reason.line, 1), doc.lines));
    const from = Math.min(line.from + Math.max(reason.column - 1, 0), line.to);
    return { from, to: Math.min(from + 1, doc.length) };
  }
  return { from: 0, to: Math.min(1, doc.length) };
}

export class JsonEditor {
  // `check(text)` resolves to the build's result for the text: {outcome, reason}.
  constructor({ text, label, check }) {
    this.status = element('p', { className: 'editor-status', role: 'status' }, 'Checking…');
    this.view = new EditorView({
      state: EditorState.create({
        doc: text,
        extensions: [
          lineNumbers(), highlightActiveLineGutter(), foldGutter(), drawSelection(), history(),
          bracketMatching(), highlightActiveLine(), search({ top: true }),
          json(), syntaxHighlighting(highlight), lintGutter(),
          linter((view) => this.lint(view, check), { delay: CHECK_DELAY_MS }),
          keymap.of([...defaultKeymap, ...historyKeymap, ...foldKeymap, ...searchKeymap, indentWithTab]),
          // In the tab order as a field is (an editable region alone is not, to every tool).
          EditorView.contentAttributes.of({ 'data-json-editor': '', 'aria-label': label, tabindex: '0' }),
        ],
      }),
    });
    this.element = element('div', { className: 'json-editor' }, this.view.dom, this.status);
  }

  text() {
    return this.view.state.doc.toString();
  }

  async lint(view, check) {
    const { doc } = view.state;
    const text = doc.toString();
    let result;
    try {
      result = await check(text);
    } catch (error) {
      this.status.textContent = `The text could not be checked: ${error.message}`;
      return [];
    }
    if (result.outcome !== 'failed') {
      this.status.textContent = 'No errors: this text builds.';
      return [];
    }
    this.status.textContent = `Error: ${visible(result.reason.text)}`;
    const { from, to } = reasonRange(text, doc, result.reason);
    return [{ from, to, severity: 'error', message: visible(result.reason.text), source: 'qvr build' }];
  }

  // Selects the value a JSON Pointer names and brings it into view.
  goTo(pointer) {
    const { from, to } = pointerRange(this.text(), pointer);
    this.select(from, Math.min(to, this.view.state.doc.lineAt(from).to));
  }

  // Selects the place a build's reason names.
  goToReason(reason) {
    const { from, to } = reasonRange(this.text(), this.view.state.doc, reason);
    this.select(from, to);
  }

  select(from, to) {
    this.view.dispatch({
      selection: EditorSelection.range(from, to),
      effects: EditorView.scrollIntoView(from, { y: 'center' }),
    });
    this.view.focus();
  }
}

// The edit panel of a file's element: its JSON form in the editor, "Build", the built file and
// the comparison. `worker` is the page's workbench worker; `entry` the file's entry.
export class EditPanel {
  constructor(entry, worker) {
    this.entry = entry;
    this.worker = worker;
    this.editor = null;
    this.builtUrl = null;
    this.heading = element('h4', { text: `The JSON form of ${entry.path}` });
    this.body = element('div', { className: 'edit-body' }, element('p', { text: 'Writing the JSON form…' }));
    this.element = element('section', { className: 'edit-panel', 'aria-label': `Edit ${entry.path} as JSON` },
      this.heading, this.body);
  }

  // Names of what the edit makes: cape.qvr gives cape_edited.json, built as cape_edited.qvr.
  editedName() {
    const name = this.entry.file.name;
    const stem = name.toLowerCase().endsWith('.qvr') ? name.slice(0, -4) : name;
    return `${stem}_edited.json`;
  }

  async open() {
    const dumped = await this.worker.request({ type: 'dumpJson', file: this.entry.file, name: this.entry.file.name, maxInputBytes: Infinity });
    if (dumped.outcome === 'failed') {
      this.body.replaceChildren(element('p', { className: 'reason', text: `The JSON form could not be written: ${visible(dumped.reason.text)}` }));
      return;
    }
    if (dumped.output.size > EDITOR_LIMIT_BYTES) {
      this.body.replaceChildren(element('p', {
        className: 'note',
        text: `The JSON form is ${sizeText(dumped.output.size)}, too large to edit here (${sizeText(EDITOR_LIMIT_BYTES)} at most): ` +
          'use "Download as JSON", edit it in a text editor, and build it with "Build from JSON" or qvr build.',
      }));
      return;
    }
    const text = await dumped.output.text();
    this.editor = new JsonEditor({
      text,
      label: `JSON form of ${this.entry.path}`,
      check: (edited) => this.worker.request({ type: 'checkJson', file: new Blob([edited]), name: this.editedName() }),
    });
    this.buildButton = element('button', { className: 'button', type: 'button', 'data-build': '', text: 'Build' });
    this.buildButton.addEventListener('click', () => this.build());
    this.outcome = element('div', { className: 'edit-outcome', 'aria-live': 'polite' });
    this.body.replaceChildren(
      element('p', { className: 'hint', text: 'Edit the values (errors are marked as you type), then build the file the text describes.' }),
      this.editor.element,
      element('div', { className: 'actions' }, this.buildButton),
      this.outcome);
  }

  async build() {
    this.buildButton.disabled = true;
    this.outcome.replaceChildren(element('p', { text: 'Building…' }));
    try {
      const built = await this.worker.request({ type: 'buildJson', file: new Blob([this.editor.text()]), name: this.editedName() });
      if (built.outcome === 'failed') {
        this.showBuildFailure(built.reason);
        return;
      }
      if (this.builtUrl) URL.revokeObjectURL(this.builtUrl);
      this.builtUrl = URL.createObjectURL(built.output);
      const builtFile = element('div', { 'data-built': '' },
        element('a', { href: this.builtUrl, download: built.outputName, text: `Download ${built.outputName} (${sizeText(built.output.size)})` }));
      const diff = await this.worker.request({
        type: 'diff', fileA: this.entry.file, nameA: this.entry.file.name, fileB: built.output, nameB: built.outputName,
        maxInputBytes: Infinity,
      });
      this.outcome.replaceChildren(builtFile, this.differences(diff, built.outputName));
      announce(`${built.outputName} built`);
    } catch (error) {
      this.outcome.replaceChildren(element('p', { className: 'reason', text: `The build stopped: ${error.message}` }));
    } finally {
      this.buildButton.disabled = false;
    }
  }

  showBuildFailure(reason) {
    const place = element('button', { className: 'link-button', type: 'button', text: 'Show the place' });
    place.addEventListener('click', () => this.editor.goToReason(reason));
    this.outcome.replaceChildren(element('p', { className: 'reason' }, `The text does not build: ${visible(reason.text)} `, place));
  }

  // The comparison of the built file with the original, one link a difference.
  differences(diff, builtName) {
    const holder = element('div', { 'data-diff': '' });
    if (diff.failure) {
      holder.append(element('p', { className: 'reason', text: `The files could not be compared: ${visible(diff.failure)}` }));
      return holder;
    }
    const changes = diff.differences.filter((difference) => !difference.summary).length;
    holder.append(element('h5', {
      text: diff.differences.length === 0 ? `${builtName} holds what ${this.entry.path} holds: no difference`
        : `What differs from ${this.entry.path} (${count(changes, 'difference')} shown, as qvr diff lists them):`,
    }));
    const list = element('ul', { className: 'diff-list' });
    for (const difference of diff.differences) {
      const link = element('a', { href: '#', text: visible(difference.line) });
      if (!difference.summary) link.setAttribute('data-pointer', difference.pointer);
      link.addEventListener('click', (event) => {
        event.preventDefault();
        this.editor.goTo(difference.pointer);
      });
      list.append(element('li', {}, link));
    }
    if (diff.differences.length > 0) holder.append(list);
    return holder;
  }

  release() {
    if (this.builtUrl) URL.revokeObjectURL(this.builtUrl);
    if (this.editor) this.editor.view.destroy();
  }
}

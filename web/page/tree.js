// A file's tag tree (its input's, or its output's beside it), fetched on demand from the tree
// worker a part at a time and shown as an ARIA tree: collapsed at first, a tag's children loaded
// when it is opened, TREE_PART at a time; String tags with their text; the string and node
// tables. Selecting a tag (a click or Enter) shows its fields and its bytes in a hex view, each
// field's bytes marked and named from the layout declarations the core holds, a page of bytes at
// a time, and the part of the JSON form it holds, as qvr dump writes it; ArrowRight and
// ArrowLeft, or a click on the toggle, open and close a tag.
//
// The interface: button[data-tree="input"] and button[data-tree="output"] in a file's element open
// the trees; [role=treeitem] items carry data-offset (the tag's offset); [data-fields] shows the
// selected tag's fields, [data-hex] its bytes as two-digit hex values separated by spaces.

import { count, element, listText, sizeText, visible } from './text.js';
import { limits, treeReader } from './workers.js';

const TREE_PART = 200; // children and table entries fetched and shown at a time
const HEX_PAGE = 1024; // bytes of a tag shown at a time
const JSON_PART_LIMIT = 16 << 20; // of a tag's part of the JSON form, kept at most
const JSON_PAGE = 32 * 1024; // of it shown at a time
const ROW = 16; // bytes a row of the hex view

// Requests to the tree worker for one tree: it keeps one, so a request for another opens that
// one first (and a worker grown past its limit is started anew before).
async function treeRequest(panel, message) {
  if (treeReader.key !== panel.key) {
    if (treeReader.overLimit()) treeReader.stop();
    treeReader.key = null;
    const summary = await treeReader.request({
      type: 'openTree', file: panel.file, name: panel.name, key: panel.key,
      maxInputBytes: limits.maxInputBytes,
    });
    treeReader.key = panel.key;
    if (!message) return summary;
  }
  const result = await treeReader.request({ ...message, key: panel.key });
  if (result === null) {
    treeReader.key = null; // the worker started anew meanwhile
    return treeRequest(panel, message);
  }
  return result;
}

// A tag's place and sizes in plain words, each with the format's own term beside it.
function tagLineText(node) {
  const parts = [`at byte ${node.offset}`, `${node.sSize} bytes of its own (sSize)`,
    `${node.sTotalSize} with what it holds (sTotalSize)`];
  if (node.childCount !== undefined) parts.push(`holds ${node.childCount} (child count)`);
  return parts.join(' · ');
}

const hex = (byte) => byte.toString(16).padStart(2, '0');
const relative = (offset) => `+${offset.toString(16).padStart(4, '0')}`;

export class TreePanel {
  // `which`: 'input' or 'output', the file's or its output's tree.
  constructor(entry, which) {
    this.entry = entry;
    this.which = which;
    this.key = `${entry.key}:${which}`;
    this.file = which === 'input' ? entry.file : entry.output;
    this.name = which === 'input' ? entry.file.name : entry.outputName;
    this.selected = null;
    const title = which === 'input' ? `The tags of ${entry.path}` : `The tags of its output, ${entry.outputName}`;
    this.summary = element('div', { className: 'tree-summary', text: 'Reading the tag tree…' });
    this.tree = element('ul', { role: 'tree', 'aria-label': title });
    this.tree.addEventListener('keydown', (event) => this.onKey(event));
    this.tree.addEventListener('click', (event) => this.onClick(event));
    this.detail = element('div', { className: 'tag-view', hidden: true });
    this.element = element('section', { className: 'tree-panel', hidden: true, 'aria-label': title },
      element('h4', { text: title }), this.summary, this.tree, this.detail);
    this.element.setAttribute('aria-busy', 'true');
  }

  async open() {
    let summary;
    try {
      summary = await treeRequest(this, null);
    } catch (error) {
      this.summary.replaceChildren(element('p', { className: 'tree-error', text: `The tree cannot be shown: ${error.message}` }));
      this.element.setAttribute('aria-busy', 'false');
      return;
    }
    this.version = summary.version;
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
    const size = `${sizeText(summary.bytes)} (${summary.bytes.toLocaleString('en')} bytes)`;
    // A file that does not begin with a root tag is no cloth file, of either version.
    add('File', summary.version === undefined ? `${size}, not a cloth file: it does not begin with a root tag`
      : `${size}, format version ${summary.version}, ${count(summary.tags, 'tag')}`);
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
    for (const [nodes, size, what] of [[false, summary.strings, 'The string table (names the file uses)'],
      [true, summary.nodeNames, 'The node table (the skeleton\'s bone names)']]) {
      if (size !== undefined) this.summary.append(this.table(nodes, size, what));
    }
    if (summary.error) {
      this.summary.append(element('p', { className: 'tree-error', text: `The tree reads only as far as shown: ${summary.error.text}` }));
    }
  }

  // A table's entries with their positions, fetched when opened, TREE_PART at a time.
  table(nodes, size, what) {
    const entries = element('ol', { className: 'table-entries', start: '0', tabindex: '0', 'aria-label': what });
    const block = element('details', { className: 'table' },
      element('summary', { text: `${what}: ${count(size, 'entry', 'entries')}` }), entries);
    const more = async () => {
      const first = entries.children.length;
      const part = await treeRequest(this, { type: 'treeTable', nodes, first, count: TREE_PART });
      entries.querySelector(':scope > .more')?.remove();
      for (const text of part) entries.append(element('li', { text: `"${visible(text)}"` }));
      const shown = first + part.length;
      if (shown < size) {
        const button = element('button', { type: 'button', className: 'button', text: `Show ${Math.min(TREE_PART, size - shown)} more of ${size.toLocaleString('en')}` });
        button.addEventListener('click', more);
        entries.append(element('li', { className: 'more' }, button));
      }
    };
    block.addEventListener('toggle', () => {
      if (block.open && entries.children.length === 0) more();
    });
    return block;
  }

  item(node, level) {
    const line = element('span', { className: 'tag-line' },
      element('span', { className: 'toggle', 'aria-hidden': 'true', text: node.children > 0 ? '▸' : '' }),
      element('span', { className: 'tag-name', text: node.name }), ` (${node.type}) `,
      ...(node.text === undefined ? [] : [element('span', { className: 'tag-text', text: `"${visible(node.text)}${node.textCut ? '…' : ''}" ` })]),
      element('span', { className: 'tag-detail', text: tagLineText(node) }));
    const item = element('li', {
      role: 'treeitem', tabindex: '-1', 'aria-level': String(level), 'aria-selected': 'false',
      'data-id': String(node.id), 'data-offset': String(node.offset),
    }, line);
    item.node = node;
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
      part = await treeRequest(this, { type: 'children', id: Number(item.dataset.id), first, count: TREE_PART });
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
    if (event.target.closest('.toggle')) this.toggle(item);
    else this.select(item);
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
      case 'Enter': case ' ': this.select(item); break;
      default: handled = false;
    }
    if (handled) event.preventDefault();
  }

  // ---- The selected tag: its fields and its bytes ----------------------------------------------

  async select(item) {
    if (this.selected) this.selected.setAttribute('aria-selected', 'false');
    this.selected = item;
    item.setAttribute('aria-selected', 'true');
    this.detail.hidden = false;
    this.jsonPart = element('div', { className: 'json-part' }, element('p', { text: 'Writing its part of the JSON form…' }));
    await this.showBytes(item.node, 0);
    await this.showJsonPart(item.node);
  }

  // The part of the JSON form that the tag holds, as qvr dump writes it, a page of text at a
  // time: the same values the fields below lie in, named as the form names them.
  async showJsonPart(node) {
    const holder = this.jsonPart;
    let part;
    try {
      part = await treeRequest(this, { type: 'tagJson', id: node.id, limit: JSON_PART_LIMIT });
    } catch (error) {
      holder.replaceChildren(element('p', { className: 'tree-error', text: `Its part of the JSON form cannot be shown: ${error.message}` }));
      return;
    }
    if (part.version1) {
      holder.replaceChildren(element('p', { className: 'note', text: 'A version-1 file\'s JSON form is its conversion\'s: select the tag in the output\'s tags to see its part of it.' }));
      return;
    }
    if (part.failure) {
      holder.replaceChildren(element('p', { className: 'tree-error', text: `The file has no JSON form: ${visible(part.failure)}` }));
      return;
    }
    if (!part.found) {
      holder.replaceChildren(element('p', { text: 'No tag of the JSON form starts here.' }));
      return;
    }
    const text = element('pre', { className: 'json-text', tabindex: '0', 'aria-label': `${node.name}'s part of the JSON form` });
    holder.replaceChildren(text);
    const decoder = new TextDecoder('utf-8');
    let shown = 0;
    const more = async () => {
      const end = Math.min(shown + JSON_PAGE, part.output.size);
      const bytes = new Uint8Array(await part.output.slice(shown, end).arrayBuffer());
      text.append(decoder.decode(bytes, { stream: end < part.output.size }));
      shown = end;
      holder.querySelector(':scope > .actions')?.remove();
      const left = part.bytes - shown;
      if (shown < part.output.size) {
        const button = element('button', { type: 'button', className: 'button', text: `Show the next ${sizeText(Math.min(JSON_PAGE, part.output.size - shown))} (${sizeText(left)} not shown)` });
        button.addEventListener('click', more);
        holder.append(element('div', { className: 'actions' }, button));
      } else if (part.cut) {
        holder.append(element('p', { className: 'note', text: `The rest, ${sizeText(left)}, is not shown here: "Download as JSON" gives it whole.` }));
      }
    };
    await more();
  }

  async showBytes(node, first) {
    let part;
    try {
      part = await treeRequest(this, { type: 'treeBytes', id: node.id, first, count: HEX_PAGE });
    } catch (error) {
      this.detail.replaceChildren(element('p', { className: 'tree-error', text: `The tag's bytes cannot be shown: ${error.message}` }));
      return;
    }
    if (this.selected.node !== node) return; // another tag was selected meanwhile
    const marks = [...part.fields, ...part.entries];
    this.detail.replaceChildren(
      element('h5', { text: `${node.name} (${node.type}) at byte ${node.offset}: ${count(part.size, 'byte')} of its own, read as version ${part.version}` }),
      this.fieldsView(part),
      this.hexView(part, first, marks),
      this.pager(node, first, part.size));
  }

  // The tag's fields by name and value, where they lie, and its lists; the layout declared for
  // the file's version names them.
  fieldsView(part) {
    const fields = element('dl', { className: 'field-list' });
    // Each name beside a swatch of the colour its bytes have in the hex view.
    part.fields.forEach((mark, index) => {
      fields.append(element('dt', {}, element('span', { className: `swatch mark-${index % 6}`, 'aria-hidden': 'true' }), mark.name),
        element('dd', {}, element('code', { text: mark.value }), ` at ${relative(mark.offset)}, ${count(mark.size, 'byte')}`));
    });
    const holder = element('div', { 'data-fields': '', className: 'fields' },
      element('h6', { text: 'Its part of the JSON form (as qvr dump writes it)' }), this.jsonPart,
      element('h6', { text: 'Its fields, where its bytes hold them' }), fields);
    if (part.lists.length > 0) {
      holder.append(element('h6', { text: 'Lists' }), element('ul', {}, ...part.lists.map((list) => element('li', {
        text: `${list.name}: ${list.count === undefined ? 'its count is not a field of the tag' : count(list.count, 'entry', 'entries')} ` +
          `of ${list.entrySize} bytes${list.start === undefined ? '' : `, from ${relative(list.start)}`}`,
      }))));
    }
    if (part.entries.length > 0) {
      // A list that scrolls, and so takes focus to scroll by keyboard.
      holder.append(element('h6', { text: 'Entries in the bytes shown' }), element('ul', { className: 'entry-marks', tabindex: '0', 'aria-label': 'Entries in the bytes shown' },
        ...part.entries.map((mark, index) => element('li', {},
          element('span', { className: `swatch mark-${(part.fields.length + index) % 6}`, 'aria-hidden': 'true' }),
          `${mark.name}: `, element('code', { text: mark.value }), ` at ${relative(mark.offset)}`))));
    }
    return holder;
  }

  // The bytes of the page, 16 a row, those of one field in one span named by its title; the
  // element holds the bytes alone, as two-digit hex values separated by spaces.
  hexView(part, first, marks) {
    const owner = new Int32Array(part.bytes.length).fill(-1);
    marks.forEach((mark, index) => {
      for (let at = Math.max(mark.offset, first); at < Math.min(mark.offset + mark.size, first + part.bytes.length); ++at) owner[at - first] = index;
    });
    const bytes = element('div', { 'data-hex': '', className: 'hex-bytes', 'aria-label': `Bytes from ${relative(first)}` });
    const offsets = element('div', { className: 'hex-offsets', 'aria-hidden': 'true' });
    for (let row = 0; row < part.bytes.length; row += ROW) {
      const line = element('div', { className: 'hex-row' });
      const rowEnd = Math.min(row + ROW, part.bytes.length);
      for (let at = row; at < rowEnd;) {
        let end = at + 1;
        while (end < rowEnd && owner[end] === owner[at]) ++end;
        const text = Array.from(part.bytes.subarray(at, end), hex).join(' ');
        if (at > row) line.append(' ');
        if (owner[at] < 0) {
          line.append(text);
        } else {
          const mark = marks[owner[at]];
          line.append(element('span', { className: `mark mark-${owner[at] % 6}`, title: `${mark.name} = ${mark.value}`, text }));
        }
        at = end;
      }
      if (row > 0) bytes.append(' ');
      bytes.append(line);
      offsets.append(element('div', { text: relative(first + row) }));
    }
    return element('div', { className: 'hex' }, offsets, bytes);
  }

  pager(node, first, size) {
    const nav = element('div', { className: 'actions' });
    if (first > 0) {
      const back = element('button', { type: 'button', className: 'button', text: `The ${HEX_PAGE.toLocaleString('en')} bytes before` });
      back.addEventListener('click', () => this.showBytes(node, Math.max(0, first - HEX_PAGE)));
      nav.append(back);
    }
    if (first + HEX_PAGE < size) {
      const next = element('button', { type: 'button', className: 'button', text: `The next ${Math.min(HEX_PAGE, size - first - HEX_PAGE).toLocaleString('en')} bytes (of ${size.toLocaleString('en')})` });
      next.addEventListener('click', () => this.showBytes(node, first + HEX_PAGE));
      nav.append(next);
    }
    return nav;
  }
}

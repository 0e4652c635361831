// A file's tag tree, fetched on demand from the tree worker a part at a time and shown as an
// ARIA tree: collapsed at first, a tag's children loaded when it is opened, TREE_PART at a time.

import { count, element, listText, sizeText, visible } from './text.js';
import { limits, treeReader } from './workers.js';

const TREE_PART = 200; // children fetched and shown at a time

// Requests to the tree worker for one file: it keeps one file's tree, so a request for another
// opens that one first (and a worker grown past its limit is started anew before).
async function treeRequest(entry, message) {
  if (treeReader.key !== entry.key) {
    if (treeReader.overLimit()) treeReader.stop();
    treeReader.key = null;
    const summary = await treeReader.request({
      type: 'openTree', file: entry.file, name: entry.file.name, key: entry.key,
      maxInputBytes: limits.maxInputBytes,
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

// A tag's place and sizes in plain words, each with the format's own term beside it.
function tagLineText(node) {
  const parts = [`at byte ${node.offset}`, `${node.sSize} bytes of its own (sSize)`,
    `${node.sTotalSize} with what it holds (sTotalSize)`];
  if (node.childCount !== undefined) parts.push(`holds ${node.childCount} (child count)`);
  return parts.join(' · ');
}

export class TreePanel {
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

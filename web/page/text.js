// Text and elements for the page: sizes worded as the worker words them (session.js, loaded
// before the page's modules), counts, text from a file made safe to show.

export const { sizeText } = self.QvrSession;

export const count = (n, one, many = `${one}s`) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;

// The entries of a list the core cut short, and how many it left out.
export function listText(items, total, text, what) {
  const shown = items.map(text);
  if (total > items.length) shown.push(`and ${count(total - items.length, what)}`);
  return shown.join(', ');
}

// Text from a file as it may be shown: control characters other than tab and line end appear
// as escapes rather than acting on the page.
export function visible(text) {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g,
    (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

export function element(tag, attributes = {}, ...children) {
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
// Says a text through the live region, for screen readers.
export function announce(text) {
  announcer.textContent = text;
}

// A text as nodes, with each mention of the native programs a link to their downloads (the
// page's footer names where they are).
export function withProgramLinks(text) {
  const downloads = document.getElementById('downloads-link').getAttribute('href');
  const nodes = [];
  const pattern = /the qvrconv program/g;
  let at = 0;
  for (const match of text.matchAll(pattern)) {
    nodes.push(text.slice(at, match.index), element('a', { href: downloads, text: match[0] }));
    at = match.index + match[0].length;
  }
  nodes.push(text.slice(at));
  return nodes.filter((node) => node !== '');
}

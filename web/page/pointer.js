// Where a JSON Pointer (RFC 6901) lands in a JSON text: the place of the value it names, or of
// the deepest value on its way that the text holds (an object that lacks the member named, an
// array shorter than the index). The text is scanned once up to that place, a character at a
// time and without recursion; a text that does not parse still ends the scan, at the place it
// stopped.

const SPACE = new Set([' ', '\t', '\n', '\r']);

function skipSpace(text, at) {
  while (at < text.length && SPACE.has(text[at])) ++at;
  return at;
}

// The place after the string that opens at `at`.
function stringEnd(text, at) {
  for (let i = at + 1; i < text.length; ++i) {
    if (text[i] === '\\') ++i;
    else if (text[i] === '"') return i + 1;
  }
  return text.length;
}

// The place after the value that begins at `at`; always past `at` where the text goes on.
export function valueEnd(text, at) {
  const c = text[at];
  if (c === '"') return stringEnd(text, at);
  if (c === '{' || c === '[') {
    let depth = 0;
    for (let i = at; i < text.length; ++i) {
      const d = text[i];
      if (d === '"') i = stringEnd(text, i) - 1;
      else if (d === '{' || d === '[') ++depth;
      else if (d === '}' || d === ']') {
        if (--depth === 0) return i + 1;
      }
    }
    return text.length;
  }
  let i = at + 1;
  while (i < text.length && !SPACE.has(text[i]) && !',}]'.includes(text[i])) ++i;
  return i;
}

export function pointerTokens(pointer) {
  if (pointer === '' || pointer === '/') return pointer === '/' ? [''] : [];
  return pointer.slice(1).split('/').map((token) => token.replace(/~1/g, '/').replace(/~0/g, '~'));
}

// {from, to, found}: the range of the value, and how many of the pointer's tokens lead there.
export function pointerRange(text, pointer) {
  const tokens = pointerTokens(pointer);
  let at = skipSpace(text, 0);
  let found = 0;
  for (const token of tokens) {
    let next = -1;
    if (text[at] === '{') {
      let i = skipSpace(text, at + 1);
      while (i < text.length && text[i] === '"') {
        const keyEnd = stringEnd(text, i);
        let key;
        try {
          key = JSON.parse(text.slice(i, keyEnd));
        } catch {
          break;
        }
        i = skipSpace(text, keyEnd);
        if (text[i] !== ':') break;
        i = skipSpace(text, i + 1);
        if (key === token) {
          next = i;
          break;
        }
        i = skipSpace(text, valueEnd(text, i));
        if (text[i] !== ',') break;
        i = skipSpace(text, i + 1);
      }
    } else if (text[at] === '[' && /^(0|[1-9][0-9]*)$/.test(token)) {
      let i = skipSpace(text, at + 1);
      for (let index = Number(token); i < text.length && text[i] !== ']'; --index) {
        if (index === 0) {
          next = i;
          break;
        }
        i = skipSpace(text, valueEnd(text, i));
        if (text[i] !== ',') break;
        i = skipSpace(text, i + 1);
      }
    }
    if (next < 0) break;
    at = next;
    ++found;
  }
  return { from: at, to: Math.max(at, valueEnd(text, at)), found };
}

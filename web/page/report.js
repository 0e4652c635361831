// The report of a batch, to keep beside its outputs: one row a file with its outcome, the reason it
// failed and where, the tags whose content was not carried over, and the sizes. As CSV for a
// spreadsheet and as JSON for scripts; the ZIP of all holds both.

export const REPORT_CSV = 'qvr-report.csv';
export const REPORT_JSON = 'qvr-report.json';

const COLUMNS = ['file', 'outcome', 'output', 'reason', 'offset', 'pointer', 'line', 'column',
  'notCarriedOverTags', 'notCarriedOverTypes', 'inputBytes', 'outputBytes'];

// One file's row from its entry's result. `reason` is the text the page shows, and the place it
// names comes apart as well: the offset in the file, or for a JSON document its JSON Pointer or
// its line and column. A file left as version 2 that does not read has `qvr check`'s reason.
export function reportRow(path, inputBytes, result) {
  const reason = result.outcome === 'failed' ? result.reason
    : (result.version2 && result.version2.reason) || null;
  return {
    file: path,
    outcome: result.outcome,
    output: result.output ? result.outputName : null,
    reason: reason ? reason.text : null,
    offset: reason && reason.offset !== undefined ? reason.offset : null,
    pointer: reason && reason.pointer !== undefined ? reason.pointer : null,
    line: reason && reason.line !== undefined ? reason.line : null,
    column: reason && reason.column !== undefined ? reason.column : null,
    notCarriedOverTags: result.notCarriedOverTags || 0,
    notCarriedOver: (result.notCarriedOver || []).map(({ type, name, count, firstOffset }) => ({ type, name, count, firstOffset })),
    inputBytes,
    outputBytes: result.output ? result.output.size : null,
  };
}

// A cell as a spreadsheet reads it: quoted where it must be, and a text that a spreadsheet would
// take for a formula (a file named "=cmd…") made plain text.
function cell(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return String(value);
  let text = String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function typesText(row) {
  return row.notCarriedOver.map((group) => (group.name.startsWith('type ')
    ? `${group.name} x ${group.count}` : `${group.name} (${group.type}) x ${group.count}`)).join('; ');
}

export function reportCsv(rows) {
  const lines = [COLUMNS.join(',')];
  for (const row of rows) {
    const values = { ...row, notCarriedOverTypes: typesText(row) };
    lines.push(COLUMNS.map((column) => cell(values[column])).join(','));
  }
  // With a byte order mark, which spreadsheets take as the sign of UTF-8.
  return `\ufeff${lines.join('\r\n')}\r\n`;
}

export function reportJson(rows) {
  const counts = { all: rows.length, converted: 0, already: 0, built: 0, failed: 0 };
  for (const row of rows) ++counts[row.outcome];
  return `${JSON.stringify({ report: 'qvrconv page batch 1', counts, files: rows }, null, 1)}\n`;
}

export function reportBlobs(rows) {
  return {
    csv: new Blob([reportCsv(rows)], { type: 'text/csv;charset=utf-8' }),
    json: new Blob([reportJson(rows)], { type: 'application/json' }),
  };
}

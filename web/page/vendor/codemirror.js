// The parts of CodeMirror 6 the page's JSON editor uses, bundled at build time into the site's
// codemirror.js (web/bundle.mjs), at the versions web/package-lock.json pins.
export { EditorState, EditorSelection } from '@codemirror/state';
export {
  EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, drawSelection,
} from '@codemirror/view';
export { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
export {
  syntaxHighlighting, HighlightStyle, bracketMatching, foldGutter, foldKeymap,
} from '@codemirror/language';
export { tags } from '@lezer/highlight';
export { json } from '@codemirror/lang-json';
export { linter, lintGutter } from '@codemirror/lint';
export { search, searchKeymap } from '@codemirror/search';

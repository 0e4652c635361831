// The page's bundles of its npm libraries, made with esbuild at build time: each entry of
// web/page/vendor becomes one ES module of the same name in the site, minified, with the
// libraries' licence texts beside it.
//
//   node web/bundle.mjs SITE_DIR

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const esbuild = require('esbuild');
const [siteDir] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node web/bundle.mjs SITE_DIR');
  process.exit(2);
}

const entries = ['codemirror', 'three'];
await esbuild.build({
  entryPoints: Object.fromEntries(entries.map((name) => [name, path.join(here, 'page', 'vendor', `${name}.js`)])),
  outdir: siteDir,
  bundle: true,
  format: 'esm',
  minify: true,
  target: ['es2020'],
  legalComments: 'none',
  logLevel: 'warning',
});

// The licences of what the bundles hold, as the packages give them.
const licensed = {
  'codemirror-LICENSE.txt': '@codemirror/view/LICENSE',
  'three-LICENSE.txt': 'three/LICENSE',
};
for (const [name, file] of Object.entries(licensed)) {
  fs.copyFileSync(path.join(here, 'node_modules', file), path.join(siteDir, name));
}

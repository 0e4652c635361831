// Runs before the page's modules, and also where they cannot run: a page opened from disk
// (file://) loads no module and starts no worker, so it says at once that it must be served, and
// how, and its controls stay off.
'use strict';

if (location.protocol === 'file:') {
  const status = document.getElementById('core-status');
  status.textContent = 'This page must be served, not opened as a file: in its folder run ' +
    '"python3 -m http.server -b 127.0.0.1", then open http://127.0.0.1:8000/.';
  status.className = 'unserved';
  document.body.dataset.core = 'failed';
  for (const control of document.querySelectorAll('#choose input, #choose button')) control.disabled = true;
  document.getElementById('drop-zone').classList.add('unavailable');
  // A file dropped here must not open in the tab instead.
  for (const type of ['dragover', 'drop']) document.addEventListener(type, (event) => event.preventDefault());
}

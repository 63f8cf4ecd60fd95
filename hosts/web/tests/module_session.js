// What the module tests under Node share: the module named on the command
// line (or exit 77, skipped, when it is missing) and the snapshot calls the
// page makes.
'use strict';
const fs = require('fs');
const path = require('path');

// createPlantModule of the module at process.argv[2].
function loadModule() {
  const modulePath = process.argv[2];
  if (!modulePath || !fs.existsSync(modulePath)) {
    console.log(`skipped: needs the WebAssembly module ${modulePath} (scripts/test_console.sh builds it)`);
    process.exit(77);
  }
  return require(path.resolve(modulePath));
}

// The snapshot document of session h (the library's JSON text).
const snapshot = (m, h) => m.UTF8ToString(m._console_snapshot(h));

// Restores document text into session h; throws with the module's reason.
function restore(m, h, text) {
  const n = m.lengthBytesUTF8(text);
  const p = m._malloc(n + 1);
  m.stringToUTF8(text, p, n + 1);
  const rc = m._console_restore(h, p, n);
  m._free(p);
  if (rc !== 0) throw new Error(`restore refused a snapshot of ${n} bytes: ${m.UTF8ToString(m._console_error(h))}`);
}

// Runs main(m) on the module; a failed check prints its message and
// exits 1 (unhandled, Node would show the line of the module where the
// promise settled: the whole one-line module).
function withModule(main) {
  loadModule()().then(main).catch((e) => {
    console.error(e.stack || String(e));
    process.exit(1);
  });
}

module.exports = { withModule, snapshot, restore };

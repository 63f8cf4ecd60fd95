// Runs a command script on the WebAssembly module under Node and prints its
// output, to be compared with the native console_script byte for byte.
//   node run_script.js MODULE.js SCRIPT_FILE
'use strict';
const fs = require('fs');
const path = require('path');

const [modulePath, scriptPath] = process.argv.slice(2);
if (!modulePath || !scriptPath) {
  process.stderr.write('usage: node run_script.js MODULE.js SCRIPT_FILE\n');
  process.exit(2);
}
const createPlantModule = require(path.resolve(modulePath));
createPlantModule().then((m) => {
  const h = m._console_create();
  const text = fs.readFileSync(scriptPath, 'utf8');
  const bytes = m.lengthBytesUTF8(text) + 1;
  const p = m._malloc(bytes);
  m.stringToUTF8(text, p, bytes);
  const out = m._console_script(h, p, bytes - 1);
  m._free(p);
  if (out === 0) {
    process.stderr.write(`run_script: ${scriptPath}: ${m.UTF8ToString(m._console_error(h))}\n`);
    process.exit(2);
  }
  process.stdout.write(m.UTF8ToString(out));
  m._console_destroy(h);
});

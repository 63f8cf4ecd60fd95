// Every snapshot the console writes is one it restores. A session of
// 150,005 operator moves (past the event log's bound: the session keeps
// its latest entries and counts the ones it dropped) is snapshotted as the
// page does it, restored into another session, and snapshotted again: the
// same document, the same entries and the same count of dropped ones.
//   node snapshot_bound.js MODULE.js     (exits 77 when the module is missing)
'use strict';
const assert = require('assert');
const { withModule, snapshot, restore } = require('./module_session');

const entries = (m, h) => JSON.parse(m.UTF8ToString(m._console_log_json(h)));

withModule((m) => {
  const h = m._console_create();
  const moves = 150005;
  for (let i = 0; i < moves; ++i) assert.strictEqual(m._console_set_valve(h, 3, i % 2 ? 20 : 30), 0);
  m._console_run(h, 30);
  const count = m._console_log_count(h);
  const dropped = m._console_log_dropped(h);
  const kept = entries(m, h);
  assert.ok(count >= moves, `${count} entries counted for ${moves} moves`);
  assert.ok(dropped > 0 && kept.length + dropped === count, `kept ${kept.length}, dropped ${dropped}, counted ${count}`);

  const text = snapshot(m, h);
  const other = m._console_create();
  restore(m, other, text);
  assert.strictEqual(m._console_log_dropped(other), dropped);
  assert.strictEqual(m._console_log_count(other), count);
  assert.deepStrictEqual(entries(m, other), kept);
  assert.strictEqual(snapshot(m, other), text);
  // It goes on from there as the original does.
  assert.strictEqual(m._console_run(h, 60), 60);
  assert.strictEqual(m._console_run(other, 60), 60);
  assert.strictEqual(snapshot(m, other), snapshot(m, h));
  console.log(`a snapshot of ${text.length} bytes restores: ${kept.length} entries kept, ${dropped} dropped`);
});

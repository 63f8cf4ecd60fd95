// Snapshot files of earlier consoles (a list of values, laid out as
// hosts/web/wasm/session.h says) restore to the same session as the
// library's snapshot document of it: a tripped session with operator moves
// in its log is snapshotted, its document rebuilt as values in formats 1, 2
// and 3 (with a count of dropped entries), and each restored beside the
// document; the two sessions' snapshots must be the same text, every field
// of the trip and of every log entry included.
//   node legacy_snapshot.js MODULE.js     (exits 77 when the module is missing)
'use strict';
const assert = require('assert');
const { withModule, snapshot, restore } = require('./module_session');
const error = (m, h) => m.UTF8ToString(m._console_error(h));

function restoreValues(m, h, values) {
  const p = m._malloc(values.length * 8);
  m.HEAPF64.set(Float64Array.from(values), p / 8);
  const rc = m._console_restore_values(h, p, values.length);
  m._free(p);
  assert.strictEqual(rc, 0, `format ${values[0]} was refused: ${error(m, h)}`);
}

// The values of an earlier console's file of the session in document doc.
function legacyValues(doc, format) {
  const p = doc.plant, c = doc.control, n = (b) => (b ? 1 : 0);
  const v = [format, doc.steps, p.time_h, ...p.state, ...p.meas, ...p.mv, ...p.packed];
  for (const l of doc.params.loops) v.push(l.setpoint, l.gain, l.reset_h, l.sample_steps, l.out_lo, l.out_hi, l.filter_h);
  v.push(doc.params.feed_1_at_full_index);
  for (const l of c.loops) v.push(l.output, l.last_meas, l.filtered, l.last_seen, n(l.manual), n(l.primed));
  v.push(c.steps, c.start_time_h, c.last_time_h, n(c.started));
  v.push(n(p.trip.tripped), p.trip.first_time, p.trip.first_limits);
  if (format === 1) return v;
  v.push(doc.log.length);
  if (format === 3) v.push(doc.log_dropped);
  const kinds = ['fault', 'setpoint', 'valve', 'loop_mode'];
  for (const e of doc.log)
    v.push(e.time_h, e.step, { console: 1, script: 2 }[e.source], kinds.indexOf(e.kind) + 1, e.item, e.old, e.new);
  return v;
}

withModule((m) => {
  // Seed 20 with the reactor coolant valve shut by hand trips after some
  // minutes; a setpoint move and a fault on the way.
  const h = m._console_create();
  assert.strictEqual(m._console_set_seed(h, 20), 0);
  assert.strictEqual(m._console_set_manual(h, 1, 1), 0);
  assert.strictEqual(m._console_set_valve(h, 10, 0), 0);
  m._console_run(h, 60);
  assert.strictEqual(m._console_set_setpoint(h, 6, 21.5), 0);
  assert.strictEqual(m._console_set_fault(h, 6, 1), 0);
  m._console_run(h, 3600);
  assert.strictEqual(m._console_tripped(h), 1);
  const doc = JSON.parse(snapshot(m, h));
  assert.ok(doc.plant.trip.first_time > 0 && doc.plant.trip.first_limits > 0, 'the session tripped');
  // The earlier files hold the operator's moves only, not the plant's alarms.
  doc.log = doc.log.filter((e) => e.source !== 'plant');
  assert.strictEqual(doc.log.length, 4);
  assert.ok(doc.log.every((e) => e.old !== e.new), 'every move changes a value');

  const cases = [[1, { log: [], log_dropped: 0 }], [2, { log_dropped: 0 }], [3, { log_dropped: 12345 }]];
  for (const [format, edit] of cases) {
    const expected = Object.assign({}, doc, edit);
    const fromDoc = m._console_create(), fromValues = m._console_create();
    restore(m, fromDoc, JSON.stringify(expected));
    restoreValues(m, fromValues, legacyValues(expected, format));
    // The files held no seed of their own (a reset of the restored session
    // starts from the generator's state in the packed values): all else is
    // the document's.
    const [a, b] = [fromValues, fromDoc].map((s) => JSON.parse(snapshot(m, s)));
    assert.ok(a.options.seed >= 1);
    a.options.seed = b.options.seed;
    assert.deepStrictEqual(a, b, `format ${format} restores another session`);
    assert.strictEqual(m._console_log_dropped(fromValues), expected.log_dropped);
    assert.strictEqual(m._console_tripped(fromValues), 1);
    m._console_destroy(fromDoc);
    m._console_destroy(fromValues);
  }
  console.log('formats 1, 2 and 3 restore the session of the document, its trip and log included');
});

// The plant runs here, off the page's thread: the WebAssembly module, a
// clock that turns the chosen speed into plant steps, the trend samples and
// the CSV rows of the session. The page sends commands and gets one update
// per tick.
'use strict';
importScripts('plantconsole.js');

const READ = { meas: 1, mv: 2, positions: 3, outputs: 5, setpoints: 6, manual: 7, trip: 8, faults: 9, clock: 10 };
const TICK_MS = 16;      // one update per display frame
const BUDGET_MS = 14;    // stepping time per tick at the highest speeds; the rest answers messages
const TREND_STEPS = 10;  // one trend sample every 10 plant seconds

let m = null;            // the module
let h = 0;               // the session handle
let names = null;
let running = false;
let speed = 1;           // plant steps per real second; Infinity: as fast as it goes
let owed = 0;            // steps due but not yet run
let last = 0;            // performance.now() of the last tick
let stopAt = Infinity;   // session step count at which a run pauses by itself
let csvSteps = 60;       // plant steps between CSV rows
const SAMPLE = 42;       // doubles per trend sample: time, meas 1..41
let samples = new Float64Array(SAMPLE * 256);  // trend samples since the last update
let sampleCount = 0;
let restarted = false;   // the page's trends start anew with the next update
// A lesson loaded (lesson.h): {steps, sample_s, notes: [{step, event, text}]}
// and the next note to show; a run pauses at each note when pauseAtNotes.
let lesson = null;
let nextNote = 0;
let pauseAtNotes = true;

// n of the module's doubles from byte address ptr on, without a copy.
const heap = (ptr, n) => m.HEAPF64.subarray(ptr / 8, ptr / 8 + n);
const read = (kind, n) => Array.from(heap(m._console_read(h, kind), n));
const text = (ptr) => m.UTF8ToString(ptr);
// f(pointer, bytes) on a copy of the string s in the module's memory, as UTF-8.
function withText(s, f) {
  const n = m.lengthBytesUTF8(s);
  const p = m._malloc(n + 1);
  m.stringToUTF8(s, p, n + 1);
  try { return f(p, n); } finally { m._free(p); }
}
const steps = () => read(READ.clock, 2)[1];

function check(rc) {
  if (rc < 0) throw new Error(text(m._console_error(h)));
  return rc;
}

// A trend sample every TREND_STEPS steps and at a trip, a CSV row every
// csvSteps steps and at a trip (the trip row: the evaluation that crossed
// the limit ends the run's rows, as in every run file).
function record(tripped) {
  const n = steps();
  if (n % TREND_STEPS === 0 || tripped) {
    if ((sampleCount + 1) * SAMPLE > samples.length) {
      const grown = new Float64Array(samples.length * 2);
      grown.set(samples);
      samples = grown;
    }
    const at = sampleCount++ * SAMPLE;
    samples[at] = read(READ.clock, 1)[0];
    samples.set(heap(m._console_read(h, READ.meas), 41), at + 1);
  }
  if (n % csvSteps === 0 || tripped) m._console_record_row(h);
}

// After a start or a restore, which clear the session's CSV rows.
function restart() {
  sampleCount = 0;
  restarted = true;
  record();
}

const tripped = () => m._console_tripped(h) === 1;

// Runs up to n steps in pieces that end at every trend sample and CSV row.
// Returns false when the plant has tripped, on the way or before: the
// session says so, whatever the count of steps it took.
function advance(n) {
  while (n > 0) {
    if (tripped()) return false;
    const at = steps();
    const piece = Math.min(n, TREND_STEPS - (at % TREND_STEPS), csvSteps - (at % csvSteps));
    n -= check(m._console_run(h, piece));
    const now = tripped();
    record(now);
    if (now) return false;
  }
  return !tripped();
}

// Where a lesson's run stops next: its next note's step, or its end.
function lessonStop() {
  if (!lesson) return Infinity;
  return nextNote < lesson.notes.length ? Math.min(lesson.notes[nextNote].step, lesson.steps) : lesson.steps;
}

// Shows the notes whose step has come (the change they belong to acts with
// the next step), pausing there when asked, and ends the lesson at its end.
function lessonCheck() {
  if (!lesson) return;
  const n = steps();
  while (nextNote < lesson.notes.length && lesson.notes[nextNote].step <= n) {
    const note = lesson.notes[nextNote];
    postMessage({ type: 'note', index: nextNote++, event: note.event, text: note.text, time: read(READ.clock, 1)[0] });
    if (pauseAtNotes) running = false;
  }
  if (n >= lesson.steps || tripped()) {
    if (n >= lesson.steps) running = false;
    postMessage({ type: 'lessonEnd', steps: n, tripped: tripped() });
    lesson = null;
  }
}

// Text into the module's memory, NUL-terminated; the caller frees it.
function moduleText(s) {
  const n = m.lengthBytesUTF8(s);
  const p = m._malloc(n + 1);
  m.stringToUTF8(s, p, n + 1);
  return [p, n];
}

// After a trip the session takes no step until a reset: Run and Step say so.
function refuseIfTripped(what) {
  if (tripped()) throw new Error(`the plant has tripped and is shut down: no ${what} until Reset`);
}

function update(extra) {
  const clock = read(READ.clock, 3);
  postMessage(Object.assign({
    type: 'update', running, time: clock[0], steps: clock[1], seed: clock[2], tripped: tripped(),
    logCount: m._console_log_count(h), eventCount: m._console_events_count(h),
    meas: read(READ.meas, 41), mv: read(READ.mv, 12), positions: read(READ.positions, 12),
    outputs: read(READ.outputs, 12), setpoints: read(READ.setpoints, 12), manual: read(READ.manual, 12),
    faults: read(READ.faults, 20), trip: read(READ.trip, 4),
    alarms: Array.from(heap(m._console_alarms(h), 2)),
    samples: samples.slice(0, sampleCount * SAMPLE), restarted,
  }, extra));
  sampleCount = 0;
  restarted = false;
}

// The clock: it goes on whatever a tick meets. A run that fails stops,
// and the page says why.
function tick() {
  const now = performance.now();
  try {
    if (running) {
      const start = now;
      owed = speed === Infinity ? Infinity : owed + speed * (now - last) / 1000;
      let ok = true;
      while (ok && running && owed >= 1 && steps() < stopAt && performance.now() - start < BUDGET_MS) {
        const piece = Math.min(Math.floor(owed), TREND_STEPS * 50, stopAt - steps(), lessonStop() - steps());
        ok = advance(piece);
        owed -= piece;
        lessonCheck();
      }
      if (speed === Infinity || owed > speed) owed = 0;  // a slow machine runs slower, never in bursts
      if (!ok || steps() >= stopAt) running = false, stopAt = Infinity;
    }
    update();
  } catch (err) {
    running = false;
    postMessage({ type: 'error', message: `run: ${err.message}` });
  }
  last = now;
  setTimeout(tick, Math.max(0, TICK_MS - (performance.now() - now)));
}

const commands = {
  run(msg) {
    refuseIfTripped('run');
    running = true; owed = 0; stopAt = msg.untilSteps ?? Infinity;
  },
  pause() { running = false; },
  status() {},
  step(msg) {
    running = false;
    refuseIfTripped('step');
    advance(Math.min(msg.steps, Math.max(1, lessonStop() - steps())));
    lessonCheck();
  },
  speed(msg) { speed = msg.stepsPerSecond === null ? Infinity : msg.stepsPerSecond; owed = 0; },
  reset(msg) {
    running = false;
    lesson = null;
    check(m._console_reset(h, msg.seed));
    restart();
  },
  csvInterval(msg) { csvSteps = msg.steps; },
  // A lesson: a scenario file's text, read and loaded by the module (a
  // refused file leaves the session as it was); its CSV rows come every
  // sample_s steps of the file.
  lesson(msg) {
    running = false;
    const [p, n] = moduleText(msg.text);
    const [q] = moduleText(msg.name);
    const rc = m._console_load_lesson(h, p, n, q);
    m._free(p);
    m._free(q);
    check(rc);
    lesson = JSON.parse(text(m._console_lesson_json(h)));
    nextNote = 0;
    pauseAtNotes = msg.pause !== false;
    csvSteps = lesson.sample_s;
    restart();
    postMessage({ type: 'lesson', name: msg.name, steps: lesson.steps, sample_s: lesson.sample_s, notes: lesson.notes.length });
    lessonCheck();
  },
  lessonPause(msg) { pauseAtNotes = !!msg.on; },
  ack(msg) { check(m._console_acknowledge(h, msg.alarm)); },
  valve(msg) { check(m._console_set_valve(h, msg.k, msg.value)); },
  manual(msg) { check(m._console_set_manual(h, msg.loop, msg.on ? 1 : 0)); },
  setpoint(msg) { check(m._console_set_setpoint(h, msg.k, msg.value)); },
  fault(msg) { check(m._console_set_fault(h, msg.k, msg.on ? 1 : 0)); },
  intensity(msg) { check(m._console_set_intensity(h, msg.k, msg.value)); },
  noise(msg) { check(m._console_set_noise(h, msg.meas, msg.analyzer)); },
  csv() { postMessage({ type: 'csv', text: text(m._console_csv(h)) }); },
  log() {
    postMessage({ type: 'log', entries: JSON.parse(text(m._console_events_json(h))), dropped: m._console_log_dropped(h) });
  },
  events() { return { eventsCsv: text(m._console_events_csv(h)) }; },
  snapshot() { postMessage({ type: 'snapshot', text: text(m._console_snapshot(h)) }); },
  // The library's snapshot document (msg.text), or an earlier console's values.
  restore(msg) {
    let rc;
    if (msg.text !== undefined) {
      rc = withText(msg.text, (p, n) => m._console_restore(h, p, n));
    } else {
      const values = Float64Array.from(msg.values);
      const p = m._malloc(values.length * 8);
      m.HEAPF64.set(values, p / 8);
      rc = m._console_restore_values(h, p, values.length);
      m._free(p);
    }
    check(rc);
    running = false;
    restart();
  },
};

onmessage = (e) => {
  const msg = e.data;
  try {
    if (!m) throw new Error('the plant module is still loading');
    const extra = commands[msg.type](msg);  // what a command answers beside the readings
    update(Object.assign({ reply: msg.id }, extra));
  } catch (err) {
    postMessage({ type: 'error', reply: msg.id, message: `${msg.type}: ${err.message}` });
  }
};

createPlantModule().then((module) => {
  m = module;
  h = m._console_create();
  names = JSON.parse(text(m._console_names_json(h)));
  restart();
  postMessage({ type: 'ready', names });
  last = performance.now();
  tick();
});

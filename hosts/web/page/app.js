// The console page: builds its panels from the plant's name tables (which
// come from the WebAssembly module), sends the operator's actions to the
// plant's worker and shows what the worker reports.
'use strict';

const TREND_DEFAULTS = ['reactor_pressure', 'reactor_temp', 'reactor_level', 'stripper_level', 'product_flow', 'product_x7'];
const $ = (id) => document.getElementById(id);
const worker = new Worker('worker.js');
const pending = new Map();  // message id -> {resolve, reject}
let nextId = 1;
let names = null;
let last = null;            // the latest update from the worker
let dirty = false;          // a new update waits to be drawn
const buffer = new TrendBuffer(41);
const trends = [];          // {canvas, select}
let logShown = '';          // the log's count and the console's other events, as last asked for ('': not yet)
let logEntries = [];        // the event log's kept entries as the worker last sent them
let logDropped = 0;         // entries the session's log dropped before them (it keeps its latest only)
let redrawDiagram = null;   // redraws the process diagram from an update (diagram.js)

function send(msg) {
  const id = nextId++;
  worker.postMessage(Object.assign({ id }, msg));
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

function say(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = !text;
}

// Sends an operator's action; a refusal is shown on the page, not thrown.
function act(msg) {
  return send(msg).then(() => say(''), (err) => say(err.message));
}

// The number typed into a field; an empty field is refused here (it would
// read as 0), anything else goes to the plant, which checks its range.
function typed(input, what, then) {
  if (input.value.trim() === '') say(`${what}: type a number`);
  else then(Number(input.value));
}

function el(tag, props, ...children) {
  const e = Object.assign(document.createElement(tag), props);
  for (const c of children) e.append(c);
  return e;
}

// Readings for the eye: six significant digits, and 0 for what the valve
// dynamics leave at a rounding error from it.
function fmt(v, digits = 4) {
  if (Math.abs(v) < 1e-9) return '0';
  return Math.abs(v) >= 1e5 ? v.toExponential(3) : Number(v.toPrecision(digits + 2)).toString();
}

function buildTrends() {
  const box = $('trends');
  TREND_DEFAULTS.forEach((key) => {
    const select = el('select', { title: 'measurement shown' });
    for (const mm of names.measurements) select.append(el('option', { value: mm.number, textContent: `${mm.number} ${mm.key} [${mm.unit || '-'}]` }));
    select.value = names.measurements.find((mm) => mm.key === key).number;
    const canvas = el('canvas');
    select.onchange = () => { dirty = true; };
    box.append(el('div', { className: 'trend' }, select, canvas));
    trends.push({ canvas, select });
  });
}

function buildLoops() {
  const body = $('loops').tBodies[0];
  for (const loop of names.loops) {
    const sp = names.setpoints.find((s) => s.loop === loop.number);
    const setpoint = el('input', { type: 'number', step: 'any', title: `${sp.description} [${sp.unit}]; Enter applies` });
    setpoint.onchange = () => typed(setpoint, `setpoint ${sp.key}`, (value) => act({ type: 'setpoint', k: sp.number, value }));
    const mode = el('button', { className: 'mode', title: 'switch between automatic and manual' });
    mode.onclick = () => act({ type: 'manual', loop: loop.number, on: !last.manual[loop.number - 1] });
    body.append(el('tr', { id: `loop-${loop.number}` },
      el('td', { title: loop.description, textContent: loop.key }),
      el('td', { className: 'num measured' }),
      el('td', {}, setpoint, el('span', { className: 'muted', textContent: ` ${loop.unit}` })),
      el('td', { className: 'num output' }),
      el('td', {}, mode)));
  }
}

function buildValves() {
  const body = $('valves').tBodies[0];
  for (const v of names.valves) {
    const slider = el('input', { type: 'range', min: 0, max: 100, step: 0.1, title: 'valve command, percent' });
    const number = el('input', { type: 'number', min: 0, max: 100, step: 'any', className: 'command' });
    slider.oninput = () => { number.value = slider.value; act({ type: 'valve', k: v.number, value: Number(slider.value) }); };
    number.onchange = () => typed(number, `valve ${v.key}`, (value) => act({ type: 'valve', k: v.number, value }));
    const loop = names.loops[v.loop - 1];
    // While its loop is in automatic the loop writes the valve: the row
    // says so and offers the switch to manual, which frees the inputs.
    const toManual = el('button', { className: 'to-manual', textContent: 'switch to manual', hidden: true,
                                    title: loop ? `put loop ${loop.key} in manual: the valve then takes the command typed here` : '' });
    if (loop) toManual.onclick = () => act({ type: 'manual', loop: loop.number, on: true });
    body.append(el('tr', { id: `valve-${v.number}` },
      el('td', { title: v.description, textContent: v.key }),
      el('td', {}, number), el('td', {}, slider),
      el('td', {}, el('span', { className: 'bar' }, el('i')), el('span', { className: 'position' })),
      el('td', { title: loop ? loop.description : 'no loop writes this valve' },
        el('span', { className: 'driver', textContent: loop ? loop.key : 'by hand' }),
        el('span', { className: 'readonly' }), toManual)));
  }
}

// A limit as the trend of measurement k shows it: its own threshold when it
// reads k, a volume limit's threshold in the level's percent when k is its
// vessel's level; null otherwise.
function limitOnTrend(l, k) {
  if (l.meas === k) return l;
  if (l.level_meas === k) {
    return Object.assign({}, l, { threshold: l.level_percent,
                                  text: inSpan(l) ? undefined : `${l.threshold} ${l.unit}, beyond the instrument's span` });
  }
  return null;
}

// A volume limit the level instrument can read (within its 0-100 %
// span) is given in its percent; one beyond the span only in m3, since
// the instrument never shows it.
const inSpan = (l) => l.level_percent >= 0 && l.level_percent <= 100;
const levelText = (l) => {
  const meas = names.measurements[l.level_meas - 1].key;
  return inSpan(l) ? `${Number(l.level_percent.toPrecision(4))} % ${meas}` : `beyond the instrument's span: ${meas} reads 0-100 %`;
};

// Why a valve's command is refused on the page: the loop that writes it.
const readOnlyWhy = (v) => `read-only: loop ${names.loops[v.loop - 1].key} is in automatic and sets this valve; ` +
  'switch the loop to manual to move it by hand';

function buildLimits() {
  const body = $('limits').tBodies[0];
  for (const l of names.limits) {
    const where = `${l.high ? '>' : '<'} ${l.threshold} ${l.unit}` + (l.level_meas ? ` (${levelText(l)})` : '');
    body.append(el('tr', { id: `limit-${l.number}`, title: l.description },
      el('td', { textContent: l.key }),
      el('td', { className: 'num', textContent: where }),
      el('td', { className: 'muted', textContent: l.description })));
  }
  setText($('level-note'), 'The level limits are on liquid volume (m3); the level trends are in % of ' +
    'each level instrument\'s span. In brackets and on the trends: the same limits in %, ' +
    'from the instruments\' offsets and spans in the model (plantsim info lists them too). ' +
    'A limit beyond the instrument\'s span trips before the instrument reads it: it is given in m3 only.');
}

// The diagram's clicks: an instrument's trend in the first trend panel, a
// valve's loop (or, for a valve no loop writes, its own row), in view.
function focus(e) {
  e.scrollIntoView({ block: 'center' });
  e.classList.add('focus');
  setTimeout(() => e.classList.remove('focus'), 2000);
}

function openTrend(m) {
  trends[0].select.value = m.number;
  dirty = true;
  focus(trends[0].select.parentElement);
}

function openLoop(v) {
  focus($(v.loop ? `loop-${v.loop}` : `valve-${v.number}`));
}

// The session's event log: operator actions, scheduled changes, trips,
// refused requests and resets, newest last (the runs before a reset too).
// A value as the operator reads it: on/off, manual/auto, or the number with its unit.
function logValue(kind, entry, v) {
  if (v === null) return '';
  if (typeof v === 'string') return v;  // a value that is not finite: nan, inf, -inf
  if (kind === 'fault') return v ? 'on' : 'off';
  if (kind === 'loop_mode') return v ? 'manual' : 'auto';
  const unit = kind === 'valve' ? '%' : entry && entry.unit;
  return unit ? `${fmt(v)} ${unit}` : fmt(v);
}

function logLine(e) {
  const table = { fault: names.disturbances, valve: names.valves, setpoint: names.setpoints, loop: names.loops,
    alarm: names.alarms, acknowledge: names.alarms, trip: names.limits, failed: names.measurements };
  const entry = (table[e.kind] || table[e.kind.split('_')[0]] || [])[e.item - 1];
  const what = `${e.time_h.toFixed(4)} h  ${e.source}: ${e.kind}` + (e.item ? ` ${e.item} ${e.key}` : '');
  const values = e.old_value === null && e.new_value === null ? ''
    : e.kind === 'trip' ? ` limit ${logValue(e.kind, entry, e.old_value)}, reading ${logValue(e.kind, entry, e.new_value)}`
    : ` ${logValue(e.kind, entry, e.old_value)} \u2192 ${logValue(e.kind, entry, e.new_value)}`;
  return what + values + (e.result ? ` (${e.result})` : '');
}

function showLog(entries, dropped) {
  logEntries = entries;
  logDropped = dropped;
  const box = $('log');
  const lines = entries.map((e) => el('li', { textContent: logLine(e), className: e.result ? 'refused' : '' }));
  if (dropped) lines.unshift(el('li', { className: 'muted', textContent: `${dropped} earlier entries dropped: the session keeps the last ${entries.length}` }));
  box.replaceChildren(...(lines.length ? lines
    : [el('li', { className: 'muted', textContent: 'no operator action or event yet' })]));
  box.scrollTop = box.scrollHeight;
}

// The events file, as the library writes it for every host (the columns of
// plantsim run --events).
function eventsCsv() { return send({ type: 'events' }).then((u) => u.eventsCsv); }

// Each disturbance: its switch and its size (1 full, 0 none, 0.5 half the
// step, walk excursion, pulse or stiction band); below them the factors on
// the measurement and analyzer noise.
function buildFaults() {
  const box = $('faults');
  const number = (id, title) => el('input', { type: 'number', id, value: '1', min: '0', step: '0.1',
                                             className: 'size', title });
  for (const f of names.disturbances) {
    const box1 = el('input', { type: 'checkbox', id: `fault-${f.number}` });
    box1.onchange = () => act({ type: 'fault', k: f.number, on: box1.checked });
    const size = number(`intensity-${f.number}`, `size: 1 full, 0 none, at most ${f.max_intensity}`);
    size.max = String(f.max_intensity);
    size.onchange = () => act({ type: 'intensity', k: f.number, value: Number(size.value) });
    box.append(el('label', { title: f.key }, box1, size, el('span', { textContent: `${f.number}. ${f.description}` })));
  }
  const meas = number('noise-meas', 'factor on the noise of meas 1-22 (0: noise-free)');
  const analyzers = number('noise-analyzers', 'factor on the noise of the analyzers, meas 23-41');
  const send = () => act({ type: 'noise', meas: Number(meas.value), analyzer: Number(analyzers.value) });
  meas.onchange = send;
  analyzers.onchange = send;
  $('noise').append(el('label', {}, el('span', { textContent: 'noise scale: measurements' }), meas,
                       el('span', { textContent: 'analyzers' }), analyzers));
}

function showAlarm(u) {
  const alarm = $('alarm');
  if (!u.trip[0]) {
    alarm.hidden = true;
    return;
  }
  const l = names.limits[u.trip[2] - 1];
  const what = l ? `${l.description} (${l.key}, ${l.high ? 'above' : 'below'} ${l.threshold} ${l.unit})` : 'an operating limit';
  setText(alarm, `TRIP at ${u.trip[1].toFixed(4)} h: ${what}. ` +
    'The plant is shut down and frozen: every state holds where it was. Reset to start again.');
  alarm.hidden = false;
}

function editing(input) { return document.activeElement === input; }

// DOM writes only where something changed: at the highest speed every
// frame brings new readings, and unchanged writes would still cost layout.
function setText(e, text) { if (e.textContent !== text) e.textContent = text; }
function setValue(input, value) { if (!editing(input) && input.value !== value) input.value = value; }

function render() {
  const u = last;
  setText($('clock-time'), u.time.toFixed(4));
  const state = $('clock-state');
  const word = u.trip[0] ? 'tripped' : u.running ? 'running' : 'paused';
  if (state.textContent !== word) state.textContent = word, state.className = `state ${word}`;
  showAlarm(u);
  renderAlarms(u);
  names.loops.forEach((loop, i) => {
    const row = $(`loop-${loop.number}`);
    setText(row.querySelector('.measured'), fmt(u.meas[loop.meas - 1]));
    setText(row.querySelector('.output'), `${fmt(u.outputs[i])} ${loop.output_unit}`);
    setValue(row.querySelector('input'), fmt(u.setpoints[i], 6));
    const mode = row.querySelector('.mode');
    setText(mode, u.manual[i] ? 'manual' : 'auto');
    mode.classList.toggle('manual', !!u.manual[i]);
  });
  names.valves.forEach((v, i) => {
    const row = $(`valve-${v.number}`);
    const auto = !!(v.loop && !u.manual[v.loop - 1]);
    const [number, slider] = row.querySelectorAll('input');
    if (number.disabled !== auto) {
      number.disabled = slider.disabled = auto;
      number.title = slider.title = auto ? readOnlyWhy(v) : 'valve command, percent';
    }
    setText(row.querySelector('.readonly'), auto ? 'read-only: its loop sets it' : '');
    const toManual = row.querySelector('.to-manual');
    if (toManual.hidden === auto) toManual.hidden = !auto;
    setValue(number, fmt(u.mv[i]));
    // A range input snaps its value to its 0.1 steps.
    if (!editing(slider) && Math.abs(Number(slider.value) - u.mv[i]) >= 0.05) slider.value = u.mv[i];
    const width = `${Math.max(0, Math.min(100, u.positions[i]))}%`;
    const bar = row.querySelector('.bar i');
    if (bar.style.width !== width) bar.style.width = width;
    setText(row.querySelector('.position'), fmt(u.positions[i]));
    setText(row.querySelector('.driver'), v.loop ? `${names.loops[v.loop - 1].key} (${auto ? 'auto' : 'manual'})` : 'by hand');
  });
  if (redrawDiagram) redrawDiagram(u);
  names.limits.forEach((l) => $(`limit-${l.number}`).classList.toggle('crossed', !!((u.trip[3] >> (l.number - 1)) & 1)));
  names.disturbances.forEach((f, i) => {
    const box = $(`fault-${f.number}`);
    if (box.checked !== !!u.faults[i]) box.checked = !!u.faults[i];
    box.parentElement.classList.toggle('on', box.checked);
  });
  const windowHours = Number($('trend-window').value);  // NaN for all
  for (const t of trends) {
    const k = Number(t.select.value);
    const limits = names.limits.map((l) => limitOnTrend(l, k)).filter((l) => l).concat(preAlarmsOnTrend(k));
    drawTrend(t.canvas, buffer, k - 1, names.measurements[k - 1], limits, windowHours);
  }
  const shown = `${u.logCount} ${u.eventCount}`;
  if (u.logCount !== undefined && shown !== logShown) {
    logShown = shown;
    send({ type: 'log' });
  }
}

// The next frame is asked for first: a fault in drawing one update is
// shown on the page and the next update is drawn all the same.
function frame() {
  requestAnimationFrame(frame);
  if (!dirty || !last) return;
  dirty = false;
  try {
    render();
  } catch (err) {
    say(`The display failed to draw the plant: ${err.message}`);
  }
}

function download(filename, text, type) {
  const a = el('a', { href: URL.createObjectURL(new Blob([text], { type })), download: filename });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function restoreFile(file) {
  file.text().then((text) => {
    let doc;
    try { doc = JSON.parse(text); } catch (e) { throw new Error(`${file.name}: not JSON (${e.message})`); }
    // The library's session snapshot, checked by the module; or a file of an
    // earlier console: "plant-console-snapshot" with its values.
    if (doc && doc.format === 'plant-session-snapshot') return send({ type: 'restore', text });
    if (!doc || doc.format !== 'plant-console-snapshot' || !Array.isArray(doc.values))
      throw new Error(`${file.name}: not a snapshot (needs "format": "plant-session-snapshot", or "plant-console-snapshot" and "values")`);
    if (!doc.values.every((v) => typeof v === 'number'))
      throw new Error(`${file.name}: "values" must hold numbers only`);
    return send({ type: 'restore', values: doc.values });
  }).then(() => say(''), (err) => say(err.message));
}

function wire() {
  $('run').onclick = () => {
    const until = $('until').value;
    const untilSteps = until === '' ? undefined : Math.round(Number(until) / names.step_hours);
    if (untilSteps !== undefined && !(untilSteps >= 0)) say('run until: type a plant time in hours, or leave it empty');
    else act({ type: 'run', untilSteps });
  };
  $('pause').onclick = () => act({ type: 'pause' });
  $('step').onclick = () => act({ type: 'step', steps: Number($('step-size').value) });
  const speed = () => act({ type: 'speed', stepsPerSecond: $('speed').value === 'max' ? null : Number($('speed').value) });
  $('speed').onchange = speed;
  speed();
  $('csv-interval').onchange = () => act({ type: 'csvInterval', steps: Number($('csv-interval').value) });
  $('reset').onclick = () => typed($('seed'), 'seed', (seed) => act({ type: 'reset', seed }));
  $('csv').onclick = () => send({ type: 'csv' });
  $('trend-window').onchange = () => { dirty = true; };
  // The second file of a download: the CSV itself keeps the columns of
  // plantsim run --csv; the events file goes beside it.
  $('events').onclick = () => eventsCsv().then((text) => download('plant-session-events.csv', text, 'text/csv'),
                                               (e) => say(e.message));
  $('snapshot').onclick = () => send({ type: 'snapshot' });
  $('restore').onchange = (e) => { if (e.target.files[0]) restoreFile(e.target.files[0]); e.target.value = ''; };
}

worker.onmessage = (e) => {
  const msg = e.data;
  const waiting = pending.get(msg.reply);
  if (msg.type === 'ready') {
    names = msg.names;
    buildTrends(); buildLoops(); buildValves(); buildLimits(); buildFaults(); buildAlarms(); buildLessons(); wire();
    redrawDiagram = buildDiagram($('diagram'), names, { onInstrument: openTrend, onValve: openLoop });
    requestAnimationFrame(frame);
  } else if (msg.type === 'update') {
    if (msg.restarted) buffer.clear();
    for (let at = 0; at < msg.samples.length; at += 42) buffer.push(msg.samples.subarray(at, at + 42));
    last = msg;
    dirty = true;
  } else if (lessonMessage(msg)) {
    // a lesson's note or state (lessons.js)
  } else if (msg.type === 'log') {
    showLog(msg.entries, msg.dropped);
  } else if (msg.type === 'csv') {
    download('plant-session.csv', msg.text, 'text/csv');
  } else if (msg.type === 'snapshot') {
    download(`plant-snapshot-${last.time.toFixed(3)}h.json`, msg.text, 'application/json');
  }
  if (!waiting && msg.type === 'error') say(msg.message);  // the worker's own, a failed run
  if (waiting && msg.type === 'error') waiting.reject(new Error(msg.message));
  else if (waiting && msg.type === 'update') waiting.resolve(msg);
  if (waiting && (msg.type === 'error' || msg.type === 'update')) pending.delete(msg.reply);
};

// The worker stops on an error of its own (a module that does not load, a
// fault in its clock): the page says so instead of waiting silently.
worker.onerror = (e) => {
  e.preventDefault();
  say(`The plant stopped: ${e.message || 'its worker failed'}. Reload the page to start again.`);
};

// For scripted use and the browser tests: the same messages the buttons send.
window.plantConsole = {
  send, names: () => names, last: () => last, redraw: () => render(), trendLength: () => buffer.length,
  trendSpan: () => [buffer.time[0], buffer.time[buffer.length - 1]],
  trendWindowStart: (hours) => buffer.time[windowStart(buffer, hours)],
  log: () => logEntries, logDropped: () => logDropped, eventsCsv,
  loadLesson, lessonNotes: () => lessonNotes.map((n) => n.text),
};

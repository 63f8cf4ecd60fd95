// The process diagram: the vessels, streams, valves, compressor and
// instruments of the plant as one SVG, built from the plant's names tables
// and the positions in diagram_layout.js, and redrawn from each update:
// readings beside the instruments, valve positions and commands, levels as
// fill heights, streams that flow. A click on an instrument or a valve
// calls back (its trend, its loop).
'use strict';

const SVG_NS = 'http://www.w3.org/2000/svg';
const CHAR_WIDTH = 6.7;  // SVG units per character of the diagram's 11 px monospace text

function svg(tag, attrs, ...children) {
  const e = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  for (const c of children) e.append(c);
  return e;
}

const svgText = (x, y, text, cls) => svg('text', { x, y, class: cls || '' }, text);
const titled = (e, text) => { e.append(svg('title', {}, text)); return e; };

// The entry of a names table with this key; a key the layout places but
// the table lacks (or the reverse) stops the drawing with its name.
function placed(table, what, positions) {
  for (const n of table)
    if (!(n.key in positions)) throw new Error(`the diagram has no place for ${what} ${n.key}`);
  const keys = new Set(table.map((n) => n.key));
  for (const key of Object.keys(positions))
    if (!keys.has(key)) throw new Error(`the diagram places ${what} ${key}, which the plant does not have`);
}

// A vessel's box, its label and (if it has a level instrument) its fill.
function drawVessel(root, key, v, names) {
  const g = svg('g', { class: 'vessel', id: `vessel-${key}` });
  g.append(svg('rect', { x: v.x, y: v.y, width: v.w, height: v.h, rx: 10, class: 'shell' }));
  let fill = null;
  if (v.level) {
    const meas = names.measurements.find((m) => m.key === v.level);
    if (!meas) throw new Error(`the diagram fills ${key} from ${v.level}, which the plant does not measure`);
    fill = { rect: svg('rect', { x: v.x + 2, width: v.w - 4, rx: 8, class: 'liquid' }), meas: meas.number, v };
    g.append(fill.rect);
  }
  g.append(svgText(v.x + v.w / 2, v.y + v.h - 6, v.label, 'vessel-label'));
  root.append(g);
  return fill;
}

// Where an arrowhead or a number sits: the middle of a path's longest leg.
function middleOfLongest(points) {
  let best = 0, at = [points[0][0], points[0][1]];
  for (let i = 1; i < points.length; ++i) {
    const [x0, y0] = points[i - 1], [x1, y1] = points[i];
    const length = Math.hypot(x1 - x0, y1 - y0);
    if (length > best) best = length, at = [(x0 + x1) / 2, (y0 + y1) / 2];
  }
  return at;
}

function drawStream(root, s, points) {
  const line = svg('polyline', { points: points.map((p) => p.join(',')).join(' '), class: 'stream', 'marker-end': 'url(#arrow)' });
  const [x, y] = middleOfLongest(points);
  const g = titled(svg('g', { id: `stream-${s.number}`, class: 'stream-group' }, line,
    svg('circle', { cx: x, cy: y, r: 8, class: 'stream-number' }), svgText(x, y + 3.5, String(s.number), 'stream-number-text')),
  `stream ${s.number} ${s.key}: ${s.description}`);
  root.append(g);
  return { line, valve: s.valve };
}

// A valve: a bowtie on its line, and beside it its key, its position
// (text and bar) and its command (text and a tick on the bar).
function drawValve(root, v, place, onClick) {
  const [x, y] = place.at, d = 8;
  const bowtie = place.vertical
    ? `${x - d},${y - d} ${x + d},${y - d} ${x - d},${y + d} ${x + d},${y + d}`
    : `${x - d},${y - d} ${x + d},${y + d} ${x + d},${y - d} ${x - d},${y + d}`;
  const [lx, ly] = place.label;
  const width = Math.max(v.key.length, 13) * CHAR_WIDTH;
  const position = svgText(lx, ly + 23, '', 'valve-value');
  const command = svgText(lx, ly + 36, '', 'valve-value');
  const bar = svg('rect', { x: lx, y: ly + 41, height: 6, width: 0, class: 'valve-bar' });
  const tick = svg('line', { y1: ly + 39, y2: ly + 49, class: 'valve-command' });
  const g = titled(svg('g', { id: `diagram-valve-${v.number}`, class: 'valve clickable' },
    svg('polygon', { points: bowtie, class: 'valve-glyph' }),
    svg('rect', { x: lx - 3, y: ly - 1, width: width + 6, height: 52, class: 'tag-back' }),
    svgText(lx, ly + 10, v.key, 'valve-key'), position, command,
    svg('rect', { x: lx, y: ly + 41, width: 80, height: 6, class: 'valve-bar-back' }), bar, tick),
  `${v.description}: click for its loop`);
  g.onclick = () => onClick(v);
  root.append(g);
  return { position, command, bar, tick, x0: lx, glyph: g.firstChild };
}

// An instrument: its key and reading in a tag, a leader line to the plant.
function drawInstrument(root, m, place, onClick) {
  const [x, y] = place.at;
  const width = Math.max(m.key.length, 13) * CHAR_WIDTH + 8;
  const value = svgText(x + 4, y + 25, '', 'inst-value');
  const g = titled(svg('g', { id: `diagram-meas-${m.number}`, class: 'instrument clickable' }), `${m.description}: click for its trend`);
  if (place.to) g.append(svg('line', { x1: x + width / 2, y1: y + 15, x2: place.to[0], y2: place.to[1], class: 'leader' }));
  g.append(svg('rect', { x, y, width, height: 30, rx: 4, class: 'tag' }), svgText(x + 4, y + 11, m.key, 'inst-key'), value);
  g.onclick = () => onClick(m);
  root.append(g);
  return value;
}

// An analyzer: its measurements in columns, a dashed line to its sample point.
function drawAnalyzer(root, a, names, onClick) {
  const first = names.measurements.findIndex((m) => m.key === a.first);
  const last = names.measurements.findIndex((m) => m.key === a.last);
  if (first < 0 || last < first) throw new Error(`the diagram's ${a.label} shows ${a.first} to ${a.last}, which the plant does not measure`);
  const shown = names.measurements.slice(first, last + 1);
  const rows = Math.ceil(shown.length / a.columns);
  const cell = (Math.max(...shown.map((m) => m.key.length)) + 17) * CHAR_WIDTH;  // key, value, unit
  const [x, y] = a.at, width = cell * a.columns + 10, height = rows * 14 + 22;
  const g = svg('g', { class: 'analyzer' },
    svg('line', { x1: a.to[0], y1: a.to[1], x2: a.to[0], y2: y, class: 'sample-line' }),
    svg('rect', { x, y, width, height, rx: 4, class: 'tag' }),
    svgText(x + 5, y + 13, `${a.label} [${shown[0].unit}]`, 'inst-key'));
  const values = new Map();
  shown.forEach((m, i) => {
    const cx = x + 5 + Math.floor(i / rows) * cell, cy = y + 28 + (i % rows) * 14;
    const value = svgText(cx + (m.key.length + 1) * CHAR_WIDTH, cy, '', 'inst-value');
    const item = titled(svg('g', { id: `diagram-meas-${m.number}`, class: 'clickable' },
      svg('rect', { x: cx - 2, y: cy - 11, width: cell - 4, height: 14, class: 'hit' }),
      svgText(cx, cy, m.key, 'inst-key'), value), `${m.description}: click for its trend`);
    item.onclick = () => onClick(m);
    g.append(item);
    values.set(m.number, value);
  });
  root.append(g);
  return values;
}

// Builds the diagram into `box`; returns the function that redraws it
// from an update of the worker.
function buildDiagram(box, names, { onInstrument, onValve }) {
  const L = DIAGRAM_LAYOUT;
  placed(names.streams, 'stream', L.streams);
  placed(names.valves, 'valve', L.valves);
  const continuous = names.measurements.filter((m) => !/_x\d$/.test(m.key));
  placed(continuous, 'measurement', L.instruments);
  const root = svg('svg', { viewBox: `0 0 ${L.size[0]} ${L.size[1]}`, class: 'diagram', role: 'img',
                            'aria-label': 'process diagram' });
  root.append(svg('defs', {}, svg('marker', { id: 'arrow', viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 7,
                                              markerHeight: 7, orient: 'auto-start-reverse' },
    svg('path', { d: 'M0,0 L10,5 L0,10 z', class: 'arrow' }))));
  for (const u of L.utilities) root.append(svg('polyline', { points: u.map((p) => p.join(',')).join(' '), class: 'utility' }));
  const streams = names.streams.map((s) => drawStream(root, s, L.streams[s.key]));
  const fills = Object.entries(L.vessels).map(([key, v]) => drawVessel(root, key, v, names)).filter((f) => f);
  const c = L.compressor;
  root.append(titled(svg('g', { class: 'vessel' }, svg('circle', { cx: c.x, cy: c.y, r: c.r, class: 'shell' }),
    svg('polyline', { points: `${c.x - c.r + 4},${c.y - 10} ${c.x + c.r - 4},${c.y - 4} ${c.x + c.r - 4},${c.y + 4} ${c.x - c.r + 4},${c.y + 10} ${c.x - c.r + 4},${c.y - 10}`, class: 'compressor' }),
    svgText(c.x, c.y - c.r - 6, c.label, 'vessel-label')), 'compressor on the recycle stream'));
  const readings = new Map();
  for (const m of continuous) readings.set(m.number, drawInstrument(root, m, L.instruments[m.key], onInstrument));
  for (const a of L.analyzers) for (const [k, v] of drawAnalyzer(root, a, names, onInstrument)) readings.set(k, v);
  const missing = names.measurements.filter((m) => !readings.has(m.number));
  if (missing.length) throw new Error(`the diagram shows no value of ${missing.map((m) => m.key).join(', ')}`);
  const valves = names.valves.map((v) => drawValve(root, v, L.valves[v.key], onValve));
  box.replaceChildren(root);

  return function redraw(u) {
    for (const [k, value] of readings) {
      const m = names.measurements[k - 1];
      setText(value, `${fmt(u.meas[k - 1])} ${m.unit}`);
    }
    for (const f of fills) {
      const share = Math.max(0, Math.min(100, u.meas[f.meas - 1])) / 100;
      const height = share * (f.v.h - 4);
      f.rect.setAttribute('height', height.toFixed(1));
      f.rect.setAttribute('y', (f.v.y + f.v.h - 2 - height).toFixed(1));
    }
    names.valves.forEach((v, i) => {
      const d = valves[i], clamp = (p) => Math.max(0, Math.min(100, p)) / 100 * 80;
      setText(d.position, `pos ${fmt(u.positions[i])} %`);
      setText(d.command, `cmd ${fmt(u.mv[i])} %`);
      d.bar.setAttribute('width', clamp(u.positions[i]).toFixed(1));
      d.tick.setAttribute('x1', (d.x0 + clamp(u.mv[i])).toFixed(1));
      d.tick.setAttribute('x2', (d.x0 + clamp(u.mv[i])).toFixed(1));
      d.glyph.classList.toggle('shut', u.positions[i] <= 0.5);
    });
    // A stream set by a valve flows while the valve is open; the others
    // follow the pressures and splits, and flow whenever the plant runs.
    const moving = u.running && !u.trip[0];
    for (const s of streams) {
      const open = !s.valve || u.positions[s.valve - 1] > 0.5;
      s.line.classList.toggle('stopped', !open);
      s.line.classList.toggle('moving', open && moving);
    }
  };
}

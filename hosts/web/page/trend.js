// Trend buffers and charts. A buffer keeps at most CAPACITY samples of every
// measurement: when it fills, every other sample goes and the buffer takes
// only every second new one from then on, so many hours of plant time cost
// the same memory and drawing time as a few minutes.
'use strict';

const CAPACITY = 4000;

class TrendBuffer {
  constructor(series) {
    this.series = series;
    this.clear();
  }
  clear() {
    this.time = new Float64Array(CAPACITY);
    this.values = new Float32Array(CAPACITY * this.series);
    this.length = 0;
    this.stride = 1;  // samples offered per sample kept
    this.offered = 0;
  }
  push(sample) {  // Float64Array [time, v1..vN]
    if (this.offered++ % this.stride !== 0) return;
    if (this.length === CAPACITY) this.halve();
    const i = this.length++;
    this.time[i] = sample[0];
    this.values.set(sample.subarray(1, this.series + 1), i * this.series);
  }
  halve() {
    const n = this.series;
    for (let i = 0; i < CAPACITY / 2; ++i) {
      this.time[i] = this.time[2 * i];
      this.values.copyWithin(i * n, 2 * i * n, 2 * i * n + n);
    }
    this.length = CAPACITY / 2;
    this.stride *= 2;
  }
  value(i, s) { return this.values[i * this.series + s]; }
}

// A round step for an axis that spans `span` in about `ticks` steps.
function niceStep(span, ticks) {
  const raw = span / ticks;
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  const r = raw / p;
  return p * (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10);
}

// The first sample of a buffer within `hours` of its last (0 for all).
function windowStart(buffer, hours) {
  const n = buffer.length;
  if (!(hours > 0) || n === 0) return 0;
  const from = buffer.time[n - 1] - hours;
  let lo = 0, hi = n - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (buffer.time[mid] < from) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// Draws measurement `series` (0-based) of a buffer over the last
// `hours` of plant time (all of it when not a number), with the operating
// limits that read it as dashed red lines ({key, threshold} in the trend's
// unit; a pre-alarm, {pre: true}, amber; `text`, when given, the label in
// place of the threshold), time in plant hours.
function drawTrend(canvas, buffer, series, meta, limits, hours) {
  const dpr = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, hgt = canvas.clientHeight;
  if (canvas.width !== w * dpr || canvas.height !== hgt * dpr) {
    canvas.width = w * dpr;
    canvas.height = hgt * dpr;
  }
  const g = canvas.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, w, hgt);
  const left = 58, right = 8, top = 18, bottom = 20;
  const pw = w - left - right, ph = hgt - top - bottom;
  const n = buffer.length;
  const first = windowStart(buffer, hours);
  g.font = '11px sans-serif';
  g.fillStyle = '#ccd';
  g.fillText(`${meta.key}  [${meta.unit || '-'}]`, left, 12);
  if (n === 0) return;
  let lo = Infinity, hi = -Infinity;
  for (let i = first; i < n; ++i) {
    const v = buffer.value(i, series);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // A limit near the readings widens the axis to show how close they are;
  // a far one would flatten them, and is marked at the edge instead.
  const span = Math.max(hi - lo, 1e-9 * Math.abs(hi), 1e-12);
  const near = limits.filter((l) => l.threshold >= lo - 5 * span && l.threshold <= hi + 5 * span);
  const far = limits.filter((l) => !near.includes(l) && !l.pre);  // the limit's own mark says where
  for (const l of near) lo = Math.min(lo, l.threshold), hi = Math.max(hi, l.threshold);
  if (!(hi > lo)) lo -= 1, hi += 1;
  const pad = (hi - lo) * 0.06;
  lo -= pad, hi += pad;
  const t0 = buffer.time[first], t1 = Math.max(buffer.time[n - 1], t0 + 1 / 60);
  const x = (t) => left + (t - t0) / (t1 - t0) * pw;
  const y = (v) => top + (hi - v) / (hi - lo) * ph;

  g.strokeStyle = '#334';
  g.fillStyle = '#99a';
  g.lineWidth = 1;
  const ys = niceStep(hi - lo, 4);
  for (let v = Math.ceil(lo / ys) * ys; v <= hi; v += ys) {
    g.beginPath(); g.moveTo(left, y(v)); g.lineTo(left + pw, y(v)); g.stroke();
    g.fillText(Number(v.toPrecision(6)).toString(), 2, y(v) + 4);
  }
  const ts = niceStep(t1 - t0, 6);
  for (let t = Math.ceil(t0 / ts) * ts; t <= t1; t += ts) {
    g.beginPath(); g.moveTo(x(t), top); g.lineTo(x(t), top + ph); g.stroke();
    if (x(t) < left + pw - 30) g.fillText(`${Number(t.toPrecision(6))} h`, x(t) - 12, hgt - 5);
  }
  g.setLineDash([6, 4]);
  for (const l of near) {
    g.strokeStyle = l.pre ? '#eb4' : '#e55';
    g.fillStyle = l.pre ? '#eb4' : '#e77';
    g.beginPath(); g.moveTo(left, y(l.threshold)); g.lineTo(left + pw, y(l.threshold)); g.stroke();
    // A pre-alarm's label on the left, its limit's on the right: both read when they lie close.
    g.fillText(`${l.key} ${l.text || Number(l.threshold.toPrecision(4))}`, l.pre ? left + 6 : left + pw - 170, y(l.threshold) - 3);
  }
  g.setLineDash([]);
  for (const l of far) {
    const label = `${l.threshold > hi ? '\u2191' : '\u2193'} ${l.key} ${l.text || `${Number(l.threshold.toPrecision(4))} ${meta.unit}`}`;
    const ly = l.threshold > hi ? top + 1 : top + ph - 14;
    const lx = left + pw - Math.max(190, g.measureText(label).width + 8);
    g.fillStyle = '#0f1116';
    g.fillRect(lx - 4, ly, g.measureText(label).width + 8, 14);
    g.fillStyle = l.pre ? '#eb4' : '#e77';
    g.fillText(label, lx, ly + 10);
  }
  // At most one vertical stroke per pixel column: the lowest and highest
  // reading that falls in it, so noise keeps its band at any zoom.
  g.strokeStyle = '#5cf';
  g.beginPath();
  let column = -1, low = 0, high = 0;
  const flush = () => { g.lineTo(column, y(low)); if (high !== low) g.lineTo(column, y(high)); };
  for (let i = first; i < n; ++i) {
    const px = Math.round(x(buffer.time[i])), v = buffer.value(i, series);
    if (px !== column) {
      if (column < 0) g.moveTo(px, y(v)); else flush();
      column = px, low = v, high = v;
    } else {
      if (v < low) low = v;
      if (v > high) high = v;
    }
  }
  flush();
  g.stroke();
}

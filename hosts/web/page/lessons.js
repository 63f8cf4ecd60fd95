// The console's alarms and lessons: the alarm list with its acknowledge
// buttons, the pre-alarm lines of the trends, saturated valves flagged in
// the valve table, and lessons (scenario files) loaded, run and their notes
// shown in order. app.js calls buildAlarms and buildLessons once, and
// renderAlarms with every update it draws.
'use strict';

const lessonNotes = [];  // the notes shown since the lesson was loaded, in order: {time, event, text}

// The pre-alarm of every limit that reads measurement k, as the trend of k
// draws it (in the level's percent for a volume limit).
function preAlarmsOnTrend(k) {
  const lines = [];
  for (const l of names.limits) {
    const at = l.meas === k ? l.pre_alarm : l.level_meas === k ? l.pre_alarm_percent : null;
    if (at !== null) lines.push({ key: `${l.key} pre-alarm`, threshold: at, pre: true });
  }
  return lines;
}

function buildAlarms() {
  const body = $('alarms').tBodies[0];
  for (const a of names.alarms) {
    const button = el('button', { textContent: 'Acknowledge', title: 'acknowledge: it goes into the event log' });
    button.onclick = () => act({ type: 'ack', alarm: a.number });
    body.append(el('tr', { id: `alarm-${a.number}`, hidden: true, title: a.description },
      el('td', { textContent: a.key }),
      el('td', { className: 'muted', textContent: a.number <= names.limits.length ? 'pre-alarm' : 'saturated' }),
      el('td', {}, button)));
  }
}

// Raised alarms are listed, those not acknowledged yet highlighted; a
// saturated valve's row is flagged in the valve table.
function renderAlarms(u) {
  const [raised, acked] = u.alarms;
  let any = false;
  for (const a of names.alarms) {
    const bit = 2 ** (a.number - 1);
    const on = Math.floor(raised / bit) % 2 === 1, ack = Math.floor(acked / bit) % 2 === 1;
    any = any || on;
    const row = $(`alarm-${a.number}`);
    if (row.hidden === on) row.hidden = !on;
    row.classList.toggle('unacknowledged', on && !ack);
    const button = row.querySelector('button');
    if (button.disabled !== ack) button.disabled = ack, button.textContent = ack ? 'acknowledged' : 'Acknowledge';
    const valveNumber = a.number - names.limits.length;
    if (valveNumber >= 1) $(`valve-${valveNumber}`).classList.toggle('saturated', on);
  }
  if ($('alarms-none').hidden !== any) $('alarms-none').hidden = any;
}

function showNote(msg) {
  lessonNotes.push({ time: msg.time, event: msg.event, text: msg.text });
  const box = $('lesson-notes');
  box.hidden = false;
  for (const li of box.querySelectorAll('li')) li.classList.remove('latest');
  $('lesson-note-list').append(el('li', { className: 'latest', textContent: `${msg.time.toFixed(4)} h  ${msg.text}` }));
}

function loadLesson(text, name) {
  lessonNotes.length = 0;
  $('lesson-note-list').replaceChildren();
  $('lesson-notes').hidden = true;
  return send({ type: 'lesson', text, name, pause: $('lesson-pause').checked });
}

function buildLessons() {
  $('lesson').onchange = (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (file) file.text().then((text) => loadLesson(text, file.name)).then(() => say(''), (err) => say(err.message));
  };
  $('lesson-pause').onchange = () => act({ type: 'lessonPause', on: $('lesson-pause').checked });
}

// The worker's lesson messages; true when msg was one.
function lessonMessage(msg) {
  if (msg.type === 'note') showNote(msg);
  else if (msg.type === 'lesson') setText($('lesson-state'), `lesson ${msg.name}: ${msg.notes} notes, Run to start`);
  else if (msg.type === 'lessonEnd')
    setText($('lesson-state'), msg.tripped ? 'lesson ended: the plant tripped' : 'lesson ended');
  else return false;
  return true;
}

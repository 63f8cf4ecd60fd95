"""The console page in headless Chromium: it loads cleanly, and what the
operator does on it (faults, manual valves, a forced trip, CSV, snapshots)
gives the same bits as the same commands run natively.

    /usr/bin/python3 browser_test.py DIST_DIR REFERENCE_PROGRAM [SHOTS_DIR]

REFERENCE_PROGRAM runs a command script and prints its output: the native
console_script, whose bits the page must give.
"""
import csv
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest


def skip_unless_tools():
    """Exits 77 (skipped, for CTest) with what is missing."""
    missing = [p for p in ('/usr/bin/chromium', '/usr/bin/chromedriver') if not os.path.exists(p)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append('python3-selenium')
    if not os.path.exists(os.path.join(sys.argv[1], 'plantconsole.js')):
        missing.append(f'the built page in {sys.argv[1]} (the WebAssembly build)')
    if missing:
        print('skipped: needs ' + ', '.join(missing) + ' (scripts/setup.sh installs the packages)')
        sys.exit(77)


skip_unless_tools()
from browser import chrome, serve  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

DIST = sys.argv[1]
REFERENCE_COMMAND = [sys.argv[2]]
SHOTS = sys.argv[3] if len(sys.argv) > 3 else None
SEED = 4242
PLANTSIM = os.environ.get('PLANTSIM')  # the plantsim command, for the lessons' run files
LESSONS = os.environ.get('LESSONS')    # examples/lessons
# The story of the command's and the server's story test (tests/modbus/test_clients.py).
STORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tests', 'story')
TRIP_SEED, TRIP_STEP = 20, 180  # reactor cooling shut by hand: the trip step


def reference(script):
    """The reference program's output of a script, as {label: [words]}."""
    with tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False) as f:
        f.write(script)
    try:
        out = subprocess.run(REFERENCE_COMMAND + [f.name], check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(f.name)
    return out


def parse_print(out):
    return {line.split()[0]: line.split()[1:] for line in out.splitlines() if line}


def legacy_values(doc):
    """The values of an earlier console's snapshot file (format 2) of the
    session in the library's snapshot document doc."""
    p, c = doc['plant'], doc['control']
    v = [2, doc['steps'], p['time_h']] + p['state'] + p['meas'] + p['mv'] + p['packed']
    for loop in doc['params']['loops']:
        v += [loop[k] for k in ('setpoint', 'gain', 'reset_h', 'sample_steps', 'out_lo', 'out_hi', 'filter_h')]
    v.append(doc['params']['feed_1_at_full_index'])
    for loop in c['loops']:
        v += [loop[k] for k in ('output', 'last_meas', 'filtered', 'last_seen', 'manual', 'primed')]
    v += [c['steps'], c['start_time_h'], c['last_time_h'], c['started']]
    v += [1 if p['trip']['tripped'] else 0, p['trip']['first_time'], p['trip']['first_limits'], len(doc['log'])]
    kinds = ['fault', 'setpoint', 'valve', 'loop_mode']
    for e in doc['log']:
        v += [e['time_h'], e['step'], {'console': 1, 'script': 2}[e['source']], kinds.index(e['kind']) + 1,
              e['item'], e['old'], e['new']]
    return v


EVENTS_HEADER = ['time_h', 'step', 'source', 'kind', 'item', 'key', 'old_value', 'new_value', 'result']


def since_reset(entries, kind=lambda row: row[3]):
    """The entries (rows of an events file, or of the page's log with kind
    lambda e: e['kind']) after the last reset line: the present run's."""
    resets = [i for i, e in enumerate(entries) if kind(e) == 'reset']
    return entries[resets[-1] + 1 if resets else 0:]


# Sends one message to the plant's worker, as the page's controls do, and
# returns the update that answers it with its readings as bit patterns.
SEND = """
const [msg, done] = [arguments[0], arguments[arguments.length - 1]];
const hex = (v) => { const d = new DataView(new ArrayBuffer(8)); d.setFloat64(0, v);
  return d.getBigUint64(0).toString(16).padStart(16, '0'); };
window.plantConsole.send(msg).then(
  (u) => done({steps: u.steps, time: hex(u.time), meas: u.meas.map(hex), mv: u.mv.map(hex),
               positions: u.positions.map(hex), trip: u.trip, running: u.running, manual: u.manual,
               tripped: u.tripped, logCount: u.logCount}),
  (e) => done({error: e.message}));
"""


class ConsoleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='console-test-')
        cls.downloads = os.path.join(cls.tmp, 'downloads')
        os.makedirs(cls.downloads)
        # Served from its parent folder, the page must find everything by
        # relative paths, as on any static host.
        dist = os.path.abspath(DIST)
        cls.server, root = serve(os.path.dirname(dist))
        cls.url = f'{root}{os.path.basename(dist)}/'
        cls.driver = chrome(os.path.join(cls.tmp, 'profile'), cls.downloads)
        cls.driver.set_script_timeout(60)
        cls.driver.get(cls.url)
        WebDriverWait(cls.driver, 30).until(lambda d: d.execute_script('return !!window.plantConsole.last()'))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # --- helpers ---
    def send(self, **msg):
        r = self.driver.execute_async_script(SEND, msg)
        self.assertNotIn('error', r, r.get('error'))
        return r

    def refused(self, **msg):
        """The error message of a message the worker must refuse."""
        r = self.driver.execute_async_script(SEND, msg)
        self.assertIn('error', r, f'{msg} was not refused')
        return r['error']

    def click(self, css):
        self.driver.find_element(By.CSS_SELECTOR, css).click()

    def reset(self, seed_value=SEED):
        seed = self.driver.find_element(By.ID, 'seed')
        seed.clear()
        seed.send_keys(str(seed_value))
        self.click('#reset')
        return self.wait_for(lambda u: u['steps'] == 0 and not u['running'])

    def wait_for(self, done, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            u = self.send(type='status')
            if done(u):
                return u
            time.sleep(0.05)
        self.fail('the page did not reach the expected state in time')

    def run_until(self, hours):
        """Runs at the highest speed with the page's own controls until `hours`."""
        self.driver.find_element(By.CSS_SELECTOR, '#speed option[value=max]').click()
        until = self.driver.find_element(By.ID, 'until')
        until.clear()
        until.send_keys(str(hours))
        self.click('#run')
        target = round(hours * 3600)
        return self.wait_for(lambda u: u['steps'] == target and not u['running'])

    def assert_same_as_reference(self, u, script):
        ref = parse_print(reference(script))
        self.assertEqual(int(ref['steps'][0]), u['steps'])
        self.assertEqual(ref['time'][0], u['time'])
        self.assertEqual(ref['meas'], u['meas'], 'measurements differ from the reference run')
        self.assertEqual(ref['mv'], u['mv'], 'valve commands differ from the reference run')
        self.assertEqual(ref['state'][38:], u['positions'], 'valve positions differ from the reference run')
        return ref

    def shot(self, name):
        if SHOTS:
            self.driver.save_screenshot(os.path.join(SHOTS, name))

    def downloaded(self, suffix, before):
        end = time.time() + 20
        while time.time() < end:
            new = [f for f in os.listdir(self.downloads) if f.endswith(suffix) and f not in before]
            if new:
                return os.path.join(self.downloads, new[0])
            time.sleep(0.05)
        self.fail(f'no {suffix} file was downloaded')

    # --- tests ---
    def test_1_page_loads_cleanly_with_the_library_tables(self):
        errors = [e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']
        self.assertEqual(errors, [])
        names = self.driver.execute_script('return window.plantConsole.names()')
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, '#valves tbody tr')), 12)
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, '#loops tbody tr')), 12)
        labels = [e.text for e in self.driver.find_elements(By.CSS_SELECTOR, '#faults label')]
        self.assertEqual(labels, [f"{d['number']}. {d['description']}" for d in names['disturbances']])
        self.assertEqual([m['key'] for m in names['measurements']][6], 'reactor_pressure')

    def test_2_closed_loop_run_with_faults_matches_the_reference(self):
        self.reset()
        self.send(type='step', steps=600)
        self.click('#fault-6')  # feed 3 lost, from step 601 on
        self.click('#fault-8')  # random walk of the feed 4 composition
        faulted = self.run_until(4.0)
        faults = self.driver.execute_script('return window.plantConsole.last().faults')
        self.assertEqual([k + 1 for k, on in enumerate(faults) if on], [6, 8])
        self.shot('console_fault_run.png')
        self.assert_same_as_reference(faulted, f'seed {SEED}\nstep 600\nfault 6 1\nfault 8 1\nstep 13800\nprint\n')
        # The switches change the plant: without them the same run ends elsewhere.
        plain = parse_print(reference(f'seed {SEED}\nstep 14400\nprint\n'))
        self.assertNotEqual(plain['meas'], faulted['meas'])
        self.click('#fault-6')
        self.click('#fault-8')

    def test_3_valve_in_manual_follows_its_slider(self):
        self.reset()
        slider = self.driver.find_element(By.CSS_SELECTOR, '#valve-8 input[type=range]')
        # A valve under an automatic loop takes no hand command.
        WebDriverWait(self.driver, 5).until(lambda d: not slider.is_enabled())
        self.driver.find_element(By.CSS_SELECTOR, '#loop-3 .mode').click()  # stripper level loop
        self.wait_for(lambda u: u['manual'][2] == 1)
        # The page shows the new mode with its next display frame.
        WebDriverWait(self.driver, 5).until(lambda d: slider.is_enabled())
        slider.send_keys(Keys.HOME)  # product valve command to 0 %
        u = self.wait_for(lambda u: u['mv'][7] == '0000000000000000')
        u = self.send(type='step', steps=120)
        self.assert_same_as_reference(u, f'seed {SEED}\nmanual 3 1\nvalve 8 0\nstep 120\nprint\n')
        positions = self.driver.execute_script('return window.plantConsole.last().positions')
        self.assertLess(positions[7], 1.0, 'the valve closed within two minutes')
        self.driver.find_element(By.CSS_SELECTOR, '#loop-3 .mode').click()
        self.wait_for(lambda u: u['manual'][2] == 0)

    def test_3b_the_last_valve_by_hand_reads_as_the_reference(self):
        # The agitator (valve 12, the last) has no loop: a command by hand,
        # and its position on the way there, as the native reference reads them.
        self.reset()
        self.send(type='valve', k=12, value=40)
        u = self.send(type='step', steps=3)
        self.assert_same_as_reference(u, f'seed {SEED}\nvalve 12 40\nstep 3\nprint\n')
        self.assertNotEqual(u['positions'][11], u['mv'][11], 'the position is still on its way')

    def test_4_forced_trip_raises_the_alarm_and_freezes_the_plant(self):
        # Seed 20 trips on step 180, the last step of a trend piece: the
        # session reports it although the piece took all its steps.
        self.reset(TRIP_SEED)
        self.driver.find_element(By.CSS_SELECTOR, '#csv-interval option[value="600"]').click()
        self.driver.find_element(By.CSS_SELECTOR, '#loop-1 .mode').click()  # reactor temperature loop
        self.wait_for(lambda u: u['manual'][0] == 1)
        self.driver.find_element(By.CSS_SELECTOR, '#valve-10 input[type=range]').send_keys(Keys.HOME)
        self.wait_for(lambda u: u['mv'][9] == '0000000000000000')
        self.driver.find_element(By.CSS_SELECTOR, '#speed option[value=max]').click()
        self.driver.find_element(By.ID, 'until').clear()
        self.click('#run')
        u = self.wait_for(lambda u: u['trip'][0] == 1 and not u['running'])
        self.assertEqual(u['steps'], TRIP_STEP)
        self.assertTrue(u['tripped'])
        ref = self.assert_same_as_reference(u, f'seed {TRIP_SEED}\nmanual 1 1\nvalve 10 0\nstep 100000\nprint\n')
        self.assertEqual(int(ref['trip'][1]), u['trip'][2])
        alarm = self.driver.find_element(By.ID, 'alarm')
        WebDriverWait(self.driver, 5).until(lambda d: alarm.is_displayed())
        limit = self.driver.execute_script('return window.plantConsole.names()')['limits'][u['trip'][2] - 1]
        self.assertIn(limit['key'], alarm.text)
        self.assertIn(f"{u['trip'][1]:.4f} h", alarm.text)
        self.assertEqual(self.driver.find_element(By.ID, 'clock-state').text, 'tripped')
        # The CSV ends with the trip row, between two rows of 10 minutes: the
        # evaluation that crossed the limit.
        before = set(os.listdir(self.downloads))
        self.click('#csv')
        with open(self.downloaded('.csv', before), newline='') as f:
            rows = list(csv.reader(f))
        self.driver.find_element(By.CSS_SELECTOR, '#csv-interval option[value="60"]').click()
        trip_time = struct.unpack('>d', bytes.fromhex(u['time']))[0]  # the page sends a double's bits
        self.assertEqual([float(r[0]) for r in rows[1:]], [0.0, trip_time], 'the start and the trip row')
        if limit['meas']:
            crossed = float(rows[-1][limit['meas']])
            self.assertTrue(crossed > limit['threshold'] if limit['high'] else crossed < limit['threshold'], crossed)
        self.shot('console_trip.png')
        # No step until a reset: Step and Run are refused and say why; the
        # clock and every reading, the analyzers too, hold.
        self.assertIn('tripped', self.refused(type='step', steps=60))
        self.click('#run')
        box = self.driver.find_element(By.ID, 'message')
        WebDriverWait(self.driver, 10).until(lambda d: box.is_displayed() and 'tripped' in box.text)
        time.sleep(0.3)
        after = self.send(type='status')
        for key in ('time', 'steps', 'meas', 'mv', 'positions', 'running'):
            self.assertEqual(after[key], u[key], f'{key} moved after the trip')
        self.reset()
        WebDriverWait(self.driver, 5).until(lambda d: not alarm.is_displayed())
        self.driver.find_element(By.CSS_SELECTOR, '#loop-1 .mode').click()

    def test_5_csv_download_parses_and_matches_the_reference(self):
        self.reset()
        self.driver.find_element(By.CSS_SELECTOR, '#csv-interval option[value="60"]').click()
        self.send(type='step', steps=300)
        before = set(os.listdir(self.downloads))
        self.click('#csv')
        path = self.downloaded('.csv', before)
        with open(path, newline='') as f:
            text = f.read()
        rows = list(csv.reader(io.StringIO(text)))
        self.assertEqual(rows[0], ['time_h'] + [f'meas_{k}' for k in range(1, 42)] + [f'mv_{k}' for k in range(1, 13)])
        self.assertEqual(len(rows), 1 + 6)
        self.assertTrue(all(len(r) == 54 and all(float(x) == float(x) for x in r) for r in rows[1:]))
        script = f'seed {SEED}\ncsv\n' + 'step 60\ncsv\n' * 5
        self.assertEqual(reference(script), text, 'CSV text differs from the reference run')

    def test_6_snapshot_restores_the_run_and_bad_files_change_nothing(self):
        self.reset()
        self.driver.find_element(By.CSS_SELECTOR, '#csv-interval option[value="60"]').click()
        self.send(type='step', steps=300)
        self.click('#fault-3')  # an entry of the event log, kept in the snapshot
        self.wait_for(lambda u: u['logCount'] == 1)
        self.send(type='step', steps=600)
        before = set(os.listdir(self.downloads))
        self.click('#snapshot')
        snap = self.downloaded('.json', before)
        first = self.send(type='step', steps=600)
        restore = self.driver.find_element(By.ID, 'restore')
        restore.send_keys(snap)
        self.wait_for(lambda u: u['steps'] == 900)
        again = self.send(type='step', steps=600)
        self.assertEqual(first, again, 'a restored run continues bit for bit')
        self.assertEqual(again['logCount'], 1, 'the event log comes back with the snapshot')
        # The CSV starts anew at the restored instant: the reference's rows from there.
        before = set(os.listdir(self.downloads))
        self.click('#csv')
        with open(self.downloaded('.csv', before)) as f:
            self.assertEqual(f.read(), reference(f'seed {SEED}\nstep 300\nfault 3 1\nstep 600\ncsv\n' + 'step 60\ncsv\n' * 10),
                             'the CSV after a restore differs from the reference run from that instant')

        with open(snap) as f:
            doc = json.load(f)
        self.assertEqual(doc['format'], 'plant-session-snapshot')
        bad = os.path.join(self.tmp, 'bad.json')
        short = json.loads(json.dumps(doc))
        short['plant']['state'].pop()
        cases = [(short, 'plant.state must be a list of 50'),     # the library's check of the document
                 (dict(doc, version=2), 'version is not 1'),
                 (dict(doc, format='plant-snapshot'), 'not a snapshot')]
        # An earlier console's file of the same session: its values, laid out
        # as hosts/web/wasm/session.h says, rebuilt here from the document.
        values = legacy_values(doc)
        old_doc = {'format': 'plant-console-snapshot', 'time_h': doc['plant']['time_h'], 'values': values}
        cases += [(dict(old_doc, values=values[:-1]), 'exactly'),  # one value short
                  (dict(old_doc, values=['x'] + values[1:]), 'numbers only'),  # not a number
                  (dict(old_doc, values=[4] + values[1:]), 'format')]  # another format
        for spoilt, message in cases:
            with open(bad, 'w') as f:
                json.dump(spoilt, f)
            restore.send_keys(bad)
            box = self.driver.find_element(By.ID, 'message')
            WebDriverWait(self.driver, 10).until(lambda d: box.is_displayed() and message in box.text)
            self.assertEqual(self.send(type='pause')['time'], again['time'], 'a refused snapshot changes nothing')

        # Files of earlier consoles still load: format 2 with its log, and
        # format 1 (before the event log was kept) with an empty log, the
        # fixed part alone.
        with open(bad, 'w') as f:
            json.dump(old_doc, f)
        restore.send_keys(bad)
        self.wait_for(lambda u: u['steps'] == 900 and u['logCount'] == 1)
        self.assertEqual(self.send(type='step', steps=600), first, 'a format 2 snapshot continues bit for bit')
        fixed = len(values) - 1 - 7 * 1  # one log entry of 7 values
        self.assertEqual(values[fixed], 1)
        with open(bad, 'w') as f:
            json.dump(dict(old_doc, values=[1] + values[1:fixed]), f)
        restore.send_keys(bad)
        old = self.wait_for(lambda u: u['steps'] == 900 and u['logCount'] == 0)
        self.assertEqual(old['meas'], self.send(type='status')['meas'])
        self.assertEqual(self.send(type='step', steps=600), dict(first, logCount=0),
                         'a format 1 snapshot continues bit for bit')

    def test_7_refused_input_is_named_and_changes_nothing(self):
        self.reset()
        before = self.send(type='step', steps=300)
        box = self.driver.find_element(By.ID, 'message')
        seed = self.driver.find_element(By.ID, 'seed')
        for text, message in [('0', 'a seed is a whole number from 1 to 4294967295'), ('', 'seed: type a number')]:
            seed.clear()
            seed.send_keys(text)
            self.click('#reset')
            WebDriverWait(self.driver, 10).until(lambda d: message in box.text)
            self.assertEqual(self.send(type='status'), before, 'a refused reset leaves the run as it was')
        self.driver.find_element(By.CSS_SELECTOR, '#loop-3 .mode').click()
        self.wait_for(lambda u: u['manual'][2] == 1)
        command = self.driver.find_element(By.CSS_SELECTOR, '#valve-8 input.command')
        command.click()  # focused, the page leaves the field to the operator
        command.send_keys(Keys.CONTROL, 'a')
        command.send_keys('150', Keys.ENTER)
        WebDriverWait(self.driver, 10).until(lambda d: 'not a percentage from 0 to 100' in box.text)
        self.assertEqual(self.send(type='status')['mv'], before['mv'])
        self.driver.find_element(By.CSS_SELECTOR, '#loop-3 .mode').click()
        self.wait_for(lambda u: u['manual'][2] == 0)
        # A setpoint outside its valid range: refused with the range named.
        held = self.send(type='status')
        setpoint = 'return window.plantConsole.last().setpoints[5]'
        production_before = self.driver.execute_script(setpoint)
        production = self.driver.find_element(By.CSS_SELECTOR, '#loop-6 input')
        production.click()
        production.send_keys(Keys.CONTROL, 'a')
        production.send_keys('-5', Keys.ENTER)
        WebDriverWait(self.driver, 10).until(lambda d: 'from 10 to 30 m3/h, got -5' in box.text)
        self.assertEqual(self.send(type='status')['steps'], held['steps'])
        self.assertEqual(self.driver.execute_script(setpoint), production_before)
        self.assertEqual([e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE'], [])

    def test_8_trend_of_a_long_run_stays_bounded_and_spans_it(self):
        self.reset()
        u = self.run_until(24.0)
        length = self.driver.execute_script('return window.plantConsole.trendLength()')
        first, last = self.driver.execute_script('return window.plantConsole.trendSpan()')
        self.assertLessEqual(length, 4000)
        self.assertGreater(length, 1000)
        self.assertEqual(first, 0.0)
        self.assertGreater(last, 23.9)
        self.assertLessEqual(last, self.driver.execute_script('return window.plantConsole.last().time'))
        self.assertEqual(u['steps'], 24 * 3600)
        # The window: the last hour, the last 8 h, all.
        for value, hours in (('1', 1.0), ('8', 8.0)):
            self.driver.find_element(By.CSS_SELECTOR, f'#trend-window option[value="{value}"]').click()
            start = self.driver.execute_script(f'return window.plantConsole.trendWindowStart({hours})')
            self.assertGreaterEqual(start, last - hours)
            self.assertLess(start, last - hours + 0.1)
        self.driver.find_element(By.CSS_SELECTOR, '#trend-window option[value="all"]').click()

    def test_9_level_limits_and_the_seed_read_as_the_student_sees_them(self):
        # The volume limits in the level trends' percent, beside their m3.
        rows = {r.get_attribute('id'): r.text for r in self.driver.find_elements(By.CSS_SELECTOR, '#limits tr')}
        names = self.driver.execute_script('return window.plantConsole.names()')
        for limit in names['limits']:
            row = rows[f"limit-{limit['number']}"]
            if limit['level_meas']:
                self.assertIn(f"{limit['threshold']} m3", row)
                key = names['measurements'][limit['level_meas'] - 1]['key']
                if 0 <= limit['level_percent'] <= 100:
                    self.assertIn('% ' + key, row)
                else:  # never a negative percent or one past 100
                    self.assertIn("beyond the instrument's span", row)
                    self.assertNotIn(' % ' + key, row)
        self.assertIn('span', self.driver.find_element(By.ID, 'level-note').text)
        # The whole ten-digit seed is in view.
        seed = self.driver.find_element(By.ID, 'seed')
        seed.clear()
        seed.send_keys('4294967295')
        fits = self.driver.execute_script(
            'const e = document.getElementById("seed"); const c = document.createElement("canvas").getContext("2d");'
            'c.font = getComputedStyle(e).font; return c.measureText(e.value).width <= e.clientWidth - 16;')
        self.assertTrue(fits, 'the seed field cuts off a ten-digit seed')

    def test_10_event_log_is_shown_and_downloaded(self):
        self.reset()
        self.click('#fault-3')
        self.wait_for(lambda u: u['logCount'] == 1)
        self.send(type='step', steps=120)
        log = self.driver.find_element(By.ID, 'log')
        WebDriverWait(self.driver, 10).until(lambda d: 'fault 3' in log.text)
        key = self.driver.execute_script('return window.plantConsole.names()')['disturbances'][2]['key']
        self.assertIn(f'fault 3 {key} off \u2192 on', log.text, 'names and readable values')
        before = set(os.listdir(self.downloads))
        self.click('#events')
        with open(self.downloaded('-events.csv', before)) as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], EVENTS_HEADER)
        self.assertEqual([(r[3], r[4], r[5], r[7]) for r in since_reset(rows[1:])], [('fault', '3', key, '1')])
        self.click('#fault-3')
        self.wait_for(lambda u: u['logCount'] == 2)

    def test_9_sizes_and_noise_scales_reach_the_plant(self):
        def type_into(element_id, text):
            box = self.driver.find_element(By.ID, element_id)
            box.clear()
            box.send_keys(text, Keys.ENTER)

        self.reset()
        box = self.driver.find_element(By.ID, 'message')
        # Feed 4 reduced at size 0 is the plant without it, bit for bit.
        type_into('intensity-7', '0')
        self.click('#fault-7')
        self.assert_same_as_reference(self.send(type='step', steps=600), f'seed {SEED}\nstep 600\nprint\n')
        # At size 0.5 it is another run; a negative size is refused by name.
        type_into('intensity-7', '0.5')
        half = self.send(type='step', steps=600)
        plain = parse_print(reference(f'seed {SEED}\nstep 1200\nprint\n'))
        self.assertNotEqual(plain['meas'], half['meas'])
        type_into('intensity-7', '-1')
        WebDriverWait(self.driver, 10).until(lambda d: 'intensity of fault 7' in box.text)
        type_into('noise-meas', '-2')
        WebDriverWait(self.driver, 10).until(lambda d: 'meas_noise_scale' in box.text)
        self.assertEqual(self.send(type='status')['meas'], half['meas'], 'refused sizes change nothing')
        # Back to the exact model for whatever runs next.
        type_into('intensity-7', '1')
        type_into('noise-meas', '1')
        self.click('#fault-7')
        self.assertEqual([e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE'], [])

    def test_11_an_inconsistent_snapshot_is_refused_and_the_page_draws_on(self):
        self.reset()
        self.send(type='step', steps=60)
        before = set(os.listdir(self.downloads))
        self.click('#snapshot')
        with open(self.downloaded('.json', before)) as f:
            doc = json.load(f)
        trip = doc['plant']['trip']
        self.assertEqual([trip['tripped'], trip['first_time'], trip['first_limits']], [False, 0, 0])
        doc['plant']['trip'] = dict(trip, tripped=True, first_time=0.01)  # tripped, but no first limit
        edited = os.path.join(self.tmp, 'tripped.json')
        with open(edited, 'w') as f:
            json.dump(doc, f)
        self.driver.find_element(By.ID, 'restore').send_keys(edited)
        box = self.driver.find_element(By.ID, 'message')
        WebDriverWait(self.driver, 10).until(lambda d: 'no first limit' in box.text)
        self.assertFalse(self.send(type='status')['tripped'], 'a refused snapshot changes nothing')
        clock = self.driver.find_element(By.ID, 'clock-time')
        u = self.send(type='step', steps=60)
        WebDriverWait(self.driver, 5).until(lambda d: clock.text == '0.0333')
        # A fault in drawing one update stops no later one: with the clock's
        # field taken away the drawing fails, and says so; put back, the
        # next update is drawn.
        self.driver.execute_script(
            'const e = document.getElementById("clock-time"); window.heldClock = [e, e.parentNode, e.nextSibling]; e.remove();')
        self.send(type='step', steps=60)
        WebDriverWait(self.driver, 10).until(lambda d: 'failed to draw' in box.text)
        self.driver.execute_script('const [e, parent, next] = window.heldClock; parent.insertBefore(e, next);')
        self.send(type='step', steps=60)
        WebDriverWait(self.driver, 5).until(lambda d: clock.text == '0.0667')
        self.assertEqual(u['steps'] + 120, self.send(type='status')['steps'])
        self.assertEqual([e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE'], [])

    # --- lessons and alarms ---
    def load_lesson(self, name, pause, edit=None):
        """Loads examples/lessons/NAME.toml, its text edited by edit when
        given, as the Load lesson button does; returns the file loaded."""
        if not (PLANTSIM and LESSONS):
            self.skipTest('needs PLANTSIM and LESSONS (CTest sets them)')
        box = self.driver.find_element(By.ID, 'lesson-pause')
        if box.is_selected() != pause:
            box.click()
        path = os.path.join(LESSONS, f'{name}.toml')
        with open(path) as f:
            text = f.read()
        if edit:
            edited = edit(text)
            self.assertNotEqual(edited, text)
            text, path = edited, os.path.join(self.tmp, f'{name}.toml')
            with open(path, 'w') as f:
                f.write(text)
        r = self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'window.plantConsole.loadLesson(arguments[0], arguments[1]).then(() => done(null), (e) => done(e.message));',
            text, f'{name}.toml')
        self.assertIsNone(r)
        self.driver.find_element(By.CSS_SELECTOR, '#speed option[value=max]').click()
        self.driver.find_element(By.ID, 'until').clear()
        return path

    def run_lesson_to_end(self):
        """Clicks Run again at every pause until the lesson says it ended."""
        state = self.driver.find_element(By.ID, 'lesson-state')
        end = time.time() + 90
        while 'ended' not in state.text and time.time() < end:
            u = self.send(type='status')
            if not u['running'] and 'ended' not in state.text:
                self.click('#run')
            time.sleep(0.05)
        self.assertIn('ended', state.text)

    def lesson_csv(self):
        before = set(os.listdir(self.downloads))
        self.click('#csv')
        with open(self.downloaded('.csv', before)) as f:
            return f.read()

    def run_file(self, lesson):
        out = os.path.join(self.tmp, 'lesson-run.csv')
        subprocess.run([PLANTSIM, 'run', lesson, '--csv', out, '--summary', out + '.summary'], check=True,
                       capture_output=True)
        with open(out) as f, open(out + '.summary') as g:
            return f.read(), [n['note'] for n in json.load(g)['scenario']['notes']]

    def test_20_a_lesson_runs_to_its_end_with_its_notes_in_order_and_the_commands_bits(self):
        # Its CSV interval, not the page's, gives the rows.
        lesson = self.load_lesson('setpoint_change', pause=True, edit=lambda t: t.replace('sample_s = 60', 'sample_s = 90'))
        self.run_lesson_to_end()
        csv_text, notes = self.run_file(lesson)
        self.assertEqual(self.driver.execute_script('return window.plantConsole.lessonNotes()'), notes)
        shown = self.driver.execute_script(
            "return [...document.querySelectorAll('#lesson-note-list li')].map((li) => li.textContent)")
        self.assertEqual([t.split(' h  ', 1)[1] for t in shown], notes)
        self.assertEqual(self.lesson_csv(), csv_text, "the console's lesson CSV differs from plantsim run's")
        self.assertEqual([e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE'], [])

    def test_21_the_cooling_failure_raises_a_pre_alarm_before_its_trip_into_the_event_log(self):
        lesson = self.load_lesson('cooling_failure', pause=False)
        self.click('#run')
        u = self.wait_for(lambda u: u['tripped'], timeout=90)
        row = self.driver.find_element(By.ID, 'alarm-2')  # the reactor level's pre-alarm
        WebDriverWait(self.driver, 5).until(lambda d: row.is_displayed())
        self.assertIn('unacknowledged', row.get_attribute('class'))
        self.shot('console_cooling_failure_alarms.png')
        row.find_element(By.TAG_NAME, 'button').click()
        WebDriverWait(self.driver, 5).until(lambda d: 'unacknowledged' not in row.get_attribute('class'))
        WebDriverWait(self.driver, 10).until(
            lambda d: any(e['kind'] == 'acknowledge' for e in d.execute_script('return window.plantConsole.log()')))
        log = self.driver.execute_script('return window.plantConsole.log()')
        trip_step = u['steps']
        pre = [e for e in log if e['kind'] == 'alarm' and e['item'] == 2 and e['new_value'] == 1]
        self.assertTrue(pre, 'no pre-alarm of the reactor level in the event log')
        self.assertLess(pre[0]['step'], trip_step - 60, 'the pre-alarm did not come before the trip')
        saturated = [e for e in log if e['kind'] == 'alarm' and e['item'] == 8 + 11 and e['new_value'] == 1]
        self.assertEqual(saturated[0]['step'], 360 + 61, 'the closed separator coolant valve was not flagged after a minute')
        self.assertEqual([(e['kind'], e['item'], e['source']) for e in log if e['kind'] == 'acknowledge'],
                         [('acknowledge', 2, 'console')])
        csv_text, _ = self.run_file(lesson)
        self.assertEqual(self.lesson_csv(), csv_text, "the console's lesson CSV differs from plantsim run's")
        self.assertIn('acknowledge', self.driver.execute_script('return window.plantConsole.eventsCsv()'))
        self.assertEqual([e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE'], [])

    def test_22_one_story_gives_the_command_s_events_file(self):
        """The story of the command's and the server's story test through the
        page: a fault switched on, a setpoint refused, a valve moved, a trip,
        a reset, a second run. The events file has the command's columns and,
        apart from the source and the console's alarms, its rows."""
        told = []
        for k in (1, 2):
            scenario, events = os.path.join(self.tmp, f'story{k}.toml'), os.path.join(self.tmp, f'story{k}.events.csv')
            with open(os.path.join(STORY, f'run{k}.toml')) as f, open(scenario, 'w') as out:
                out.write(f'seed = {SEED}\n' + f.read())
            subprocess.run([PLANTSIM, 'run', scenario, '--events', events], check=True, capture_output=True)
            with open(events, newline='') as f:
                rows = list(csv.reader(f))
            self.assertEqual(rows[0], EVENTS_HEADER)
            told += rows[1:]
        self.reset()
        for run in range(2):
            self.send(type='step', steps=360)
            self.send(type='fault', k=6, on=True)  # feed 3 lost
            if run == 0:
                self.assertIn('setpoint', self.refused(type='setpoint', k=1, value=1e6))
                self.send(type='step', steps=360)
                self.send(type='valve', k=10, value=40)  # reactor coolant valve
                ended = self.send(type='step', steps=3600)
                while not ended['tripped']:
                    ended = self.send(type='step', steps=3600)
                self.reset()
            else:
                self.send(type='step', steps=1440)
        rows = list(csv.reader(io.StringIO(self.driver.execute_script('return window.plantConsole.eventsCsv()'))))
        self.assertEqual(rows[0], EVENTS_HEADER)
        resets = [i for i, r in enumerate(rows) if r[3] == 'reset']
        story = rows[resets[-2] + 1:]  # from the reset that started it
        refused = [r for r in story if r[8]]
        self.assertEqual([(r[2], r[3], r[4], r[7]) for r in refused], [('console', 'setpoint', '1', '1e+06')])
        self.assertTrue(refused[0][8].startswith('refused: '), refused[0][8])
        self.assertEqual([r[3] for r in story].count('reset'), 1)
        taken = [r for r in story if not r[8] and r[3] not in ('reset', 'alarm', 'acknowledge')]
        without_source = lambda rows: [r[:2] + r[3:] for r in rows]
        self.assertEqual(without_source(taken), without_source(told))
        trip = next(r for r in story if r[3] == 'trip')
        self.assertEqual(trip[2], 'plant')
        # The reset line is at the instant its run ended (the session's clock,
        # the step after the evaluation that tripped), and each run's rows, the
        # refusal among them, come in the order of their steps.
        at = struct.unpack('>d', bytes.fromhex(ended['time']))[0]
        self.assertEqual([float(rows[resets[-1]][0]), int(rows[resets[-1]][1])], [at, ended['steps']],
                         'the reset is not at the instant its run ended')
        for start, end in zip([0] + resets, resets + [len(rows)]):
            steps = [int(r[1]) for r in rows[start + 1:end]]
            self.assertEqual(steps, sorted(steps), 'events out of the order of their steps')
        self.assertGreater(float(trip[7]), float(trip[6]))
        # The page's log tells the same story, the run before the reset included.
        log = self.driver.find_element(By.ID, 'log').text
        self.assertIn('plant: trip', log)
        self.assertIn('(refused: ', log)

    def test_12_the_log_past_its_bound_says_what_it_dropped_and_its_snapshot_loads(self):
        self.reset()
        moves = 10100
        self.driver.execute_async_script(
            'const [n, done] = arguments; const c = window.plantConsole;'
            'Promise.all(Array.from({length: n}, (_, i) => c.send({type: "valve", k: 8, value: i % 2 ? 20 : 30})))'
            '.then(() => done(), (e) => done(e.message));', moves)
        count = self.send(type='status')['logCount']
        self.assertEqual(count, moves + 1)  # and the loop the first move put in manual
        WebDriverWait(self.driver, 20).until(lambda d: d.execute_script('return window.plantConsole.logDropped()') > 0)
        kept = len(since_reset(self.driver.execute_script('return window.plantConsole.log()'), lambda e: e['kind']))
        dropped = self.driver.execute_script('return window.plantConsole.logDropped()')
        self.assertEqual(kept + dropped, count)
        log = self.driver.find_element(By.ID, 'log')
        self.assertIn(f'{dropped} earlier entries dropped', log.text)
        before = set(os.listdir(self.downloads))
        self.click('#events')
        with open(self.downloaded('.csv', before)) as f:  # the second events file: "... (1).csv"
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], EVENTS_HEADER)
        self.assertEqual(len(since_reset(rows[1:])), kept)
        # Its snapshot loads, with the entries and the count of dropped ones.
        before = set(os.listdir(self.downloads))
        self.click('#snapshot')
        snap = self.downloaded('.json', before)
        self.reset()
        self.driver.find_element(By.ID, 'restore').send_keys(snap)
        self.wait_for(lambda u: u['logCount'] == count)
        WebDriverWait(self.driver, 20).until(
            lambda d: d.execute_script('return window.plantConsole.logDropped()') == dropped)
        self.reset()

    def test_13_the_diagram_shows_every_valve_and_measurement_as_the_session_holds(self):
        self.reset()
        u = self.send(type='step', steps=300)
        self.driver.execute_script('window.plantConsole.redraw()')
        held = lambda h: struct.unpack('>d', bytes.fromhex(h))[0]
        names = self.driver.execute_script('return window.plantConsole.names()')
        self.assertEqual(len(names['streams']), 13)
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, '#diagram .stream')), 13)

        def shown(css, unit):
            text = self.driver.find_element(By.CSS_SELECTOR, css).text
            number, _, rest = text.removeprefix('pos ').removeprefix('cmd ').partition(' ')
            self.assertEqual(rest, unit, text)
            return float(number)

        def close(shown_value, value, what):
            self.assertLessEqual(abs(shown_value - value), 1e-5 * abs(value) + 1e-9, f'{what}: {shown_value} for {value}')

        for m in names['measurements']:
            close(shown(f"#diagram-meas-{m['number']} .inst-value", m['unit']), held(u['meas'][m['number'] - 1]), m['key'])
        for v in names['valves']:
            pos, cmd = self.driver.find_elements(By.CSS_SELECTOR, f"#diagram-valve-{v['number']} .valve-value")
            close(float(pos.text.split()[1]), held(u['positions'][v['number'] - 1]), v['key'] + ' position')
            close(float(cmd.text.split()[1]), held(u['mv'][v['number'] - 1]), v['key'] + ' command')
        # Levels as fill heights: the reactor's fill in proportion to its reading.
        fill = self.driver.execute_script(
            'const r = document.querySelector("#vessel-reactor .liquid"), s = document.querySelector("#vessel-reactor .shell");'
            'return [Number(r.getAttribute("height")), Number(s.getAttribute("height")) - 4]')
        self.assertAlmostEqual(fill[0] / fill[1] * 100, held(u['meas'][7]), delta=0.1)
        # An instrument's click opens its trend; a valve's, its loop.
        self.driver.execute_script('document.querySelector("#diagram-meas-21").dispatchEvent(new MouseEvent("click"))')
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '#trends select').get_attribute('value'), '21')
        self.driver.execute_script('document.querySelector("#diagram-valve-10").dispatchEvent(new MouseEvent("click"))')
        loop = names['valves'][9]['loop']
        self.assertIn('focus', self.driver.find_element(By.ID, f'loop-{loop}').get_attribute('class'))
        self.assertEqual([e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE'], [])

    def test_14_a_valve_its_loop_sets_says_why_and_switches_the_loop_to_manual(self):
        self.reset()
        row = self.driver.find_element(By.ID, 'valve-10')
        self.assertIn('read-only', row.text)
        self.assertIn('automatic', row.find_element(By.CSS_SELECTOR, 'input[type=number]').get_attribute('title'))
        loop = self.driver.execute_script('return window.plantConsole.names()')['valves'][9]['loop']
        row.find_element(By.CSS_SELECTOR, '.to-manual').click()
        self.wait_for(lambda u: u['manual'][loop - 1] == 1)
        WebDriverWait(self.driver, 5).until(lambda d: 'read-only' not in row.text)
        self.assertTrue(row.find_element(By.CSS_SELECTOR, 'input[type=number]').is_enabled())
        self.assertFalse(row.find_element(By.CSS_SELECTOR, '.to-manual').is_displayed())
        self.driver.find_element(By.CSS_SELECTOR, f'#loop-{loop} .mode').click()
        self.wait_for(lambda u: u['manual'][loop - 1] == 0)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])

"""How fast the console runs the plant and how smoothly it draws, in
headless Chromium:
    /usr/bin/python3 bench/console/console_bench.py build-web/dist [HOURS]

Runs the page at its highest speed from the base case to HOURS plant hours
(48 by default) with the trends drawing, and reports plant hours per real
second; then keeps it running with the trend buffers full and reports the
intervals between the page's display frames and the time one full redraw
of the page takes.
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'hosts', 'web', 'tests'))
from browser import chrome, serve  # noqa: E402

dist = sys.argv[1]
hours = float(sys.argv[2]) if len(sys.argv) > 2 else 48.0
tmp = tempfile.mkdtemp(prefix='console-bench-')
server, url = serve(dist)
driver = chrome(os.path.join(tmp, 'profile'), tmp)
try:
    driver.get(url)
    while not driver.execute_script('return !!window.plantConsole.last()'):
        time.sleep(0.05)
    driver.execute_script("document.getElementById('speed').value = 'max';"
                          "document.getElementById('speed').dispatchEvent(new Event('change'));")
    steps = round(hours * 3600)
    start = time.time()
    driver.execute_script('window.plantConsole.send({type: "run", untilSteps: arguments[0]})', steps)
    while driver.execute_script('return window.plantConsole.last().steps') < steps:
        time.sleep(0.02)
    wall = time.time() - start
    print(f'run to {hours:g} h at the highest speed: {wall:.2f} s, {hours / wall:.1f} plant h per s, '
          f'{steps / wall / 1000:.0f} thousand steps per s')

    # Display frames with full trend buffers, paused (drawing alone) and
    # while the plant runs on at the highest speed.
    frames_js = """
      const [run, done] = [arguments[0], arguments[arguments.length - 1]];
      window.plantConsole.send({type: run ? 'run' : 'pause'});
      const t = [];
      function frame(now) { t.push(now); if (t.length < 301) requestAnimationFrame(frame); else done(t); }
      requestAnimationFrame(frame);
    """
    for run in (False, True):
        frames = driver.execute_async_script(frames_js, run)
        gaps = sorted(b - a for a, b in zip(frames, frames[1:]))
        print(f'frame interval {"running" if run else "paused"}, '
              f'{driver.execute_script("return window.plantConsole.trendLength()")} trend samples: '
              f'median {gaps[len(gaps) // 2]:.1f} ms, 95th percentile {gaps[int(len(gaps) * 0.95)]:.1f} ms, '
              f'longest {gaps[-1]:.1f} ms; {100 * sum(g > 20 for g in gaps) / len(gaps):.0f} % of frames late')
    draw = driver.execute_script("""
      const t0 = performance.now();
      for (let i = 0; i < 20; ++i) window.plantConsole.redraw();
      return (performance.now() - t0) / 20;
    """)
    driver.execute_script('window.plantConsole.send({type: "pause"})')
    print(f'one full redraw of the page: {draw:.2f} ms')
finally:
    driver.quit()
    server.shutdown()

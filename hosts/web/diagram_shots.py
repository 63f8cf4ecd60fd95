"""Screenshots of the console's process diagram at 1280x800, as a student
sees it first: the base case after ten minutes, and a cooling failure (the
reactor coolant valve closed by hand) a little before its trip.

    /usr/bin/python3 hosts/web/diagram_shots.py DIST_DIR [OUT_DIR]

DIST_DIR is the built page (BUILD-web/dist from scripts/test_console.sh);
the PNGs go to OUT_DIR, hosts/web/ by default.
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'tests'))
from browser import chrome, serve  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

SEED = 20                   # the seed of the browser test's cooling failure
COOLING_FAILURE_STEPS = 150  # s with the coolant valve shut: the trip comes at 180 s

SEND = """
const [msg, done] = [arguments[0], arguments[arguments.length - 1]];
window.plantConsole.send(msg).then(() => done(''), (e) => done(e.message));
"""


def send(driver, **msg):
    error = driver.execute_async_script(SEND, msg)
    if error:
        raise RuntimeError(f'{msg}: {error}')


def settle(driver):
    """Draws the latest update and lets the page paint it."""
    driver.execute_script('window.plantConsole.redraw()')
    time.sleep(0.5)


def main():
    dist = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__)))
    server, root = serve(os.path.dirname(dist))
    with tempfile.TemporaryDirectory(prefix='console-shots-') as tmp:
        driver = chrome(os.path.join(tmp, 'profile'), tmp)
        try:
            driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                   {'width': 1280, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False})
            driver.set_script_timeout(60)
            driver.get(f'{root}{os.path.basename(dist)}/')
            WebDriverWait(driver, 30).until(lambda d: d.execute_script('return !!window.plantConsole.last()'))
            driver.execute_script(f'document.getElementById("seed").value = "{SEED}"')
            send(driver, type='reset', seed=SEED)
            send(driver, type='step', steps=600)
            settle(driver)
            driver.save_screenshot(os.path.join(out, 'diagram_base.png'))
            send(driver, type='reset', seed=SEED)
            send(driver, type='manual', loop=1, on=True)
            send(driver, type='valve', k=10, value=0)
            send(driver, type='step', steps=COOLING_FAILURE_STEPS)
            settle(driver)
            driver.save_screenshot(os.path.join(out, 'diagram_cooling_failure.png'))
        finally:
            driver.quit()
            server.shutdown()


if __name__ == '__main__':
    main()

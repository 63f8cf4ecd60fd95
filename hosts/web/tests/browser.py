"""Headless Chromium and a local server for the console's page, for the
browser tests and the console benchmark."""
import functools
import http.server
import os
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def chrome(user_data, downloads):
    """Debian's headless Chromium with a new profile in user_data, saving
    downloads into the folder downloads and keeping the page's console log."""
    o = webdriver.ChromeOptions()
    for arg in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--disable-dev-shm-usage',  # small /dev/shm in containers
                f'--user-data-dir={user_data}', '--window-size=1600,1560']:
        o.add_argument(arg)
    if os.geteuid() == 0:  # Chromium refuses to run as root inside its sandbox
        o.add_argument('--no-sandbox')
    o.add_experimental_option('prefs', {'download.default_directory': downloads,
                                        'download.prompt_for_download': False})
    o.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    o.binary_location = '/usr/bin/chromium'
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=o)


def serve(folder):
    """Serves folder on 127.0.0.1 at a free port; returns (server, url)."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f'http://127.0.0.1:{server.server_address[1]}/'

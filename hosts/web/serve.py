"""Serves the console's page folder on one address and port:
    python3 serve.py HOST PORT FOLDER
A port that is taken, or an address this machine does not have, is said in
one line and exit code 2; Ctrl-C stops the server (exit 0). Port 0 takes a
free port; the address printed is the one served."""
import errno
import functools
import http.server
import socket
import sys


def main(host: str, port: int, folder: str) -> int:
    class Server(http.server.ThreadingHTTPServer):
        address_family = socket.AF_INET6 if ":" in host else socket.AF_INET

    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    try:
        server = Server((host, port), handler)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            why = "is taken (another program listens on it); choose another with --port N"
        else:
            why = f"cannot be served: {e.strerror}"
        print(f"console.sh: port {port} on {host} {why}", file=sys.stderr)
        return 2
    port = server.server_address[1]
    shown = f"[{host}]" if ":" in host else host
    print(f"plant console: http://{shown}:{port}/  (Ctrl-C stops it)", flush=True)
    with server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), sys.argv[3]))

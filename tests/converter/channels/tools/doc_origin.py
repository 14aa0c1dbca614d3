#!/usr/bin/env python3
"""Serves a folder over HTTP on 127.0.0.1 with Python's http.server, for the
transfer's end-to-end tests and benchmark. Prints "PORT <n>" once it listens
and serves until its standard input closes, so it never outlives its test.

  doc_origin.py FOLDER [PORT]

PORT (default: any free port) is tried first; when it is taken, any free port.
/slow/<seconds> waits that long, then answers a small HTML page (a page still
being fetched when a test presses Stop); a query after it only tells such
pages apart.
"""
import functools
import http.server
import sys
import threading
import time


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/slow/"):
            time.sleep(float(self.path.split("?")[0].split("/")[2]))
            body = b"<html><body><p>Late.</p></body></html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass
            return
        super().do_GET()


class Server(http.server.ThreadingHTTPServer):
    # The default backlog of 5 drops connections when ten arrive at once;
    # the client then waits a second to try again.
    request_queue_size = 128


def main():
    handler = functools.partial(QuietHandler, directory=sys.argv[1])
    wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    try:
        server = Server(("127.0.0.1", wanted), handler)
    except OSError:
        server = Server(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A scripted HTTP origin for the fetch engine's tests, on 127.0.0.1.

Prints "PORT <n>" once it listens and serves until its standard input
closes (the test ends), so it never outlives the test. The answer is
described by the query of each request:
  code=N        status (200)          type=T      Content-Type (none: no field)
  body=TEXT     body text             size=N      N bytes of 'a' as body
  h=Name:Value  extra header (repeatable)
  echo=1        the body is the request line and header lines as received;
                with If-Modified-Since present, a line "ims-epoch: <n>"
  gzip=1 / deflate=1 / chunked=1      encode the body
  badgzip=1 / badchunk=1              a broken encoding
  slow=S        send the header, print "HELD <path>" on standard output,
                then wait S seconds before the body
  short=N       announce N more bytes than are sent, then close
  reset=1       close the connection without any answer
  endless=1     an HTML page that never ends (until the client goes)
Paths /chain/<k> answer 302 to /chain/<k+1>; /dir answers 301 to /dir/,
whose page links "a.html"; /tls serves only over TLS when started with
--tls CERT KEY.
"""
import email.utils
import gzip
import http.server
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import zlib

PRINT_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        one = lambda k, d=None: q[k][0] if k in q else d
        path = parsed.path
        if path.startswith("/chain/"):
            k = int(path.split("/")[2])
            return self.answer(302, [("Location", "/chain/%d" % (k + 1))], b"")
        if path == "/dir":
            return self.answer(301, [("Location", "/dir/")], b"moved")
        if path == "/dir/":
            return self.answer(200, [("Content-Type", "text/html")], b'<html><body><a href="a.html">A</a></body></html>')
        if one("reset"):
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if one("endless"):
            return self.endless()
        code = int(one("code", "200"))
        headers = []
        if "type" in q:
            headers.append(("Content-Type", one("type")))
        for h in q.get("h", []):
            name, _, value = h.partition(":")
            headers.append((name, value.strip()))
        if one("echo"):
            lines = [self.requestline] + ["%s: %s" % kv for kv in self.headers.items()]
            ims = self.headers.get("If-Modified-Since")
            if ims:
                lines.append("ims-epoch: %d" % int(email.utils.parsedate_to_datetime(ims).timestamp()))
            body = ("\n".join(lines) + "\n").encode("latin-1")
        elif "size" in q:
            body = b"a" * int(one("size"))
        else:
            body = one("body", "").encode("latin-1")
        if one("gzip"):
            body = gzip.compress(body)
            headers.append(("Content-Encoding", "gzip"))
        if one("deflate"):
            body = zlib.compress(body)
            headers.append(("Content-Encoding", "deflate"))
        if one("badgzip"):
            body = b"\x1f\x8b\x08\x00garbage-not-gzip" * 4
            headers.append(("Content-Encoding", "gzip"))
        if one("chunked") or one("badchunk"):
            return self.chunked(code, headers, body, bool(one("badchunk")))
        self.answer(code, headers, body, slow=float(one("slow", "0")), short=int(one("short", "0")))

    def answer(self, code, headers, body, slow=0.0, short=0):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) + short))
        self.end_headers()
        self.wfile.flush()
        if slow:
            # The client's test learns that this transfer is under way.
            with PRINT_LOCK:
                print("HELD " + self.path, flush=True)
            time.sleep(slow)
        self.wfile.write(body)
        self.wfile.flush()
        if short:
            self.close_connection = True

    def chunked(self, code, headers, body, broken):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        if broken:
            self.wfile.write(b"zz\r\nnot a chunk\r\n")
        else:
            for i in range(0, len(body), 7):
                piece = body[i:i + 7]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        self.close_connection = True

    def endless(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.close_connection = True
        try:
            self.wfile.write(b"<html><body>")
            line = b"<p>" + b"word " * 200 + b"</p>\n"
            for _ in range(200000):  # about 200 MB: far past the record's cut
                self.wfile.write(line)
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()

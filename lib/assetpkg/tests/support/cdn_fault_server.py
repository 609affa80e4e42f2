#!/usr/bin/env python3
"""CDN test server with fault injection for the package download tests.

Serves the files of --root on 127.0.0.1 (a free port), prints "PORT <n>" once
ready, and ends when its standard input closes. Files answer with an ETag, and
Range / If-Range are honoured (206 when the validator matches, else 200).

The first path part picks the behaviour, the rest names the file:
  /ok/<file>          plain
  /e500-<n>/<file>    the first <n> requests of each file answer 500
  /drop-<n>/<file>    the first <n> requests send half the body, then close
  /short-<n>/<file>   the first <n> requests announce the whole length, send half, close
  /stall-<n>/<file>   the first <n> requests send half the body, then nothing for 30 s
  /wrong/<file>       every answer has its bytes altered (same length)
  /slow-<ms>/<file>   the body in 8 KiB pieces <ms> apart
  /r416/<file>        every Range request answers 416
  /etag-<tag>/<file>  the ETag is "<tag>" instead of the file's own
  /_log               the request lines so far (path; Range, If-Range, Authorization headers)
"""
import hashlib, os, socket, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = None
COUNTS = {}
LOG = []
LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, *args):
        pass

    def send(self, code, body, headers):
        self.send_response_only(code)
        for k, v in headers.items():
            self.send_header(k, v)
        self.end_headers()
        return body

    def do_GET(self):
        path = self.path.split("?")[0]
        with LOCK:
            LOG.append("%s range=%s if-range=%s auth=%s" % (path, self.headers.get("Range", ""), self.headers.get("If-Range", ""),
                                                     self.headers.get("Authorization", "")))
        if path == "/_log":
            body = ("\n".join(LOG) + "\n").encode()
            self.send(200, body, {"Content-Length": str(len(body))})
            self.wfile.write(body)
            return
        parts = path.strip("/").split("/", 1)
        if len(parts) != 2 or ".." in parts[1]:
            self.send(404, b"", {"Content-Length": "0"})
            return
        mode, name = parts
        file = os.path.join(ROOT, name)
        if not os.path.isfile(file):
            self.send(404, b"", {"Content-Length": "0"})
            return
        data = open(file, "rb").read()
        etag = '"%s"' % hashlib.sha1(data).hexdigest()[:16]
        kind, _, arg = mode.partition("-")
        if kind == "etag":
            etag = '"%s"' % arg
        with LOCK:
            key = (mode, name)
            COUNTS[key] = COUNTS.get(key, 0) + 1
            nth = COUNTS[key]
        first = arg.isdigit() and nth <= int(arg)
        if kind == "e500" and first:
            self.send(500, b"", {"Content-Length": "0"})
            return
        start = 0
        rng = self.headers.get("Range")
        if rng and kind == "r416":
            self.send(416, b"", {"Content-Length": "0", "Content-Range": "bytes */%d" % len(data)})
            return
        code = 200
        headers = {"ETag": etag, "Accept-Ranges": "bytes"}
        if rng and rng.startswith("bytes=") and rng.endswith("-"):
            if_range = self.headers.get("If-Range")
            if if_range is None or if_range == etag:
                start = int(rng[6:-1])
                if start >= len(data):
                    self.send(416, b"", {"Content-Length": "0", "Content-Range": "bytes */%d" % len(data)})
                    return
                code = 206
                headers["Content-Range"] = "bytes %d-%d/%d" % (start, len(data) - 1, len(data))
        body = data[start:]
        if kind == "wrong":
            body = bytes(b ^ 0x5A for b in body)
        headers["Content-Length"] = str(len(body))
        self.send(code, None, headers)
        try:
            if kind in ("drop", "short", "stall") and first:
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                if kind == "stall":
                    time.sleep(30)
                self.connection.shutdown(socket.SHUT_RDWR)
                self.close_connection = True
                return
            if kind == "slow":
                gap = int(arg) / 1000.0
                for i in range(0, len(body), 8192):
                    self.wfile.write(body[i : i + 8192])
                    self.wfile.flush()
                    time.sleep(gap)
                return
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    global ROOT
    ROOT = sys.argv[sys.argv.index("--root") + 1]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()

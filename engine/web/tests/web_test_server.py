#!/usr/bin/env python3
"""Local HTTP test server with fault injection for the web and net tests.

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once ready. Ends when
its standard input closes (the test that started it ended) or after --life s.

Routes (query parameters in brackets):
  /status/<code>[body]        answers <code> with <body>
  /echo                       JSON of method, path, query, headers and body
  /date[d]                    200 with the Date header set to <d>
  /delay[s]                   waits <s> seconds, then 200 "late"
  /flaky[key,fail,mode]       the first <fail> calls per <key> fail (mode 500 or drop), then 200 "ok"
  /drop                       closes the connection without an answer
  /stall                      sends headers, then nothing for 30 s
  /short                      Content-Length 100, 10 bytes, then the connection closes
  /badlength                  a Content-Length that is not a number
  /bytes[n,status]            <n> bytes of "x" with <status> (200)
  /sse (POST)                 body JSON {"text","chunk","gap_ms","hold"}: streams text in chunks
  /upload (POST)              JSON with the multipart file's field, file name, type and size
  /api (GET, POST)            the encrypted envelope service (needs --key)
"""
import argparse, base64, json, os, socket, subprocess, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlparse, parse_qs

FLAKY = {}
FLAKY_LOCK = threading.Lock()
KEY_PATH = None


def openssl(args, data):
    return subprocess.run(["openssl"] + args, input=data, capture_output=True, check=True).stdout


def aes(data, key, iv, decrypt):
    args = ["enc", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex(), "-A", "-base64"]
    if decrypt:
        args.append("-d")
    return openssl(args, data)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # Headers and body go out in separate writes: without this, delayed
        # acknowledgements hold every keep-alive answer for tens of ms.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=None, ctype="text/plain"):
        if isinstance(body, str):
            body = body.encode()
        self.send_response_only(code)
        hdrs = {"Content-Type": ctype, "Content-Length": str(len(body))}
        hdrs.setdefault("Date", self.date_time_string())
        hdrs.update(headers or {})
        for k, v in hdrs.items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def do_HEAD(self):
        self.route()

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def do_PUT(self):
        self.route()

    def route(self):
        u = urlparse(self.path)
        q = {k: v[0] for k, v in parse_qs(u.query, keep_blank_values=True).items()}
        p = u.path
        data = self.body() if self.command in ("POST", "PUT") else b""
        if p.startswith("/status/"):
            return self.reply(int(p[8:]), q.get("body", ""))
        if p == "/echo":
            doc = {"method": self.command, "path": p, "query": u.query,
                   "headers": {k: v for k, v in self.headers.items()},
                   "body": data.decode("utf-8", "replace")}
            return self.reply(200, json.dumps(doc), ctype="application/json")
        if p == "/date":
            return self.reply(200, "clock", {"Date": q.get("d", "")})
        if p == "/delay":
            time.sleep(float(q.get("s", "1")))
            return self.reply(200, "late")
        if p == "/flaky":
            with FLAKY_LOCK:
                n = FLAKY.get(q.get("key"), 0)
                FLAKY[q.get("key")] = n + 1
            if n < int(q.get("fail", "1")):
                if q.get("mode") == "drop":
                    return self.drop()
                return self.reply(500, "boom")
            return self.reply(200, "ok")
        if p == "/drop":
            return self.drop()
        if p == "/stall":
            self.send_response_only(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
            return
        if p == "/short":  # promises 100 bytes, sends 10, closes
            self.send_response_only(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            return self.drop()
        if p == "/badlength":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nbody")
            self.wfile.flush()
            return self.drop()
        if p == "/bytes":
            return self.reply(int(q.get("status", "200")), b"x" * int(q.get("n", "0")))
        if p == "/sse":
            return self.sse(json.loads(data or b"{}"))
        if p == "/upload":
            return self.upload(data)
        if p == "/api":
            return self.api(q, data)
        return self.reply(404, "no route")

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def sse(self, req):
        text = req.get("text", "").encode("utf-8", "surrogateescape") if isinstance(req.get("text"), str) else b""
        if "b64" in req:
            text = base64.b64decode(req["b64"])
        chunk = max(1, int(req.get("chunk", 1 << 20)))
        gap = float(req.get("gap_ms", 0)) / 1000.0
        self.send_response_only(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            for i in range(0, len(text), chunk):
                self.wfile.write(text[i:i + chunk])
                self.wfile.flush()
                if gap:
                    time.sleep(gap)
            if req.get("hold"):
                time.sleep(float(req["hold"]))
        except OSError:
            pass

    def upload(self, data):
        ctype = self.headers.get("Content-Type", "")
        boundary = ctype.split("boundary=")[-1].strip('"').encode()
        info = {"content_type": ctype.split(";")[0], "user_agent": self.headers.get("User-Agent", "")}
        for part in data.split(b"--" + boundary):
            if b"\r\n\r\n" not in part:
                continue
            head, _, content = part.partition(b"\r\n\r\n")
            head = head.decode("utf-8", "replace")
            if "filename=" not in head:
                continue
            content = content[:-2] if content.endswith(b"\r\n") else content
            for item in head.replace("\r\n", ";").split(";"):
                item = item.strip()
                if item.startswith("name="):
                    info["field"] = item[5:].strip('"')
                elif item.startswith("filename="):
                    info["file_name"] = item[9:].strip('"')
                elif item.lower().startswith("content-type:"):
                    info["part_type"] = item.split(":", 1)[1].strip()
            info["size"] = len(content)
            info["data"] = content.decode("utf-8", "replace")
        return self.reply(200, json.dumps(info), ctype="application/json")

    def api(self, q, data):
        auth = self.headers.get("X-QAVO-AUTH", "")
        if self.command == "POST":
            if "json" in (self.headers.get("Content-Type") or ""):
                form = json.loads(data or b"{}")
            else:
                form = {k: v[0] for k, v in parse_qs(data.decode(), keep_blank_values=True).items()}
        else:
            form = q
        if not auth:
            return self.reply(200, json.dumps({"status": 200, "data": {"plain": form}, "msg": "ok"}),
                              ctype="application/json")
        try:
            enc_key, enc_iv = auth.split("__")
            key = openssl(["pkeyutl", "-decrypt", "-inkey", KEY_PATH, "-pkeyopt", "rsa_padding_mode:pkcs1"],
                          base64.b64decode(enc_key))
            iv = base64.b64decode(enc_iv)
            plain = aes(form["encrypted_data"].encode() + b"\n", key, iv, True)
            answer = {"seen": json.loads(plain), "method": self.command, "key_len": len(key)}
            enc = aes(json.dumps(answer).encode(), key, iv, False).decode().strip()
            doc = {"status": 200, "data": {"encrypted_data": enc}, "msg": "ok"}
            if q.get("broken") == "1":
                return self.reply(200, "this is not json", ctype="application/json")
            return self.reply(200, json.dumps(doc), ctype="application/json")
        except Exception as e:  # the client sent a broken envelope
            return self.reply(200, json.dumps({"status": 400, "msg": str(e)}), ctype="application/json")


def main():
    global KEY_PATH
    ap = argparse.ArgumentParser()
    ap.add_argument("--key")
    ap.add_argument("--life", type=float, default=600)
    a = ap.parse_args()
    KEY_PATH = a.key
    ThreadingHTTPServer.handle_error = lambda self, request, address: None  # resets are expected
    srv = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    srv.daemon_threads = True
    print("PORT %d" % srv.server_address[1], flush=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    time.sleep(a.life)
    os._exit(0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""`./x run`: starts the client on the packed demo and shows its start-up on
the terminal: the log, and one progress line redrawn in place.

    run_demo.py --root ROOT --build BUILD [--window] [--cdn] [--manual] [hearth args...]

--cdn     packs a newer demo version (content/demo with content/demo-v2 laid
          over it), serves it with nginx on a free 127.0.0.1 port and starts
          the client with content update on, so the update downloads for real.
--window  opens a window (the scripted session still plays).
--manual  no scripted session: play yourself (with --window), quit with the
          Quit button or by closing the window.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

BAR_WIDTH = 28

# Start-up milestones: a log line pattern and where the bar stands after it.
STAGES = [
    (re.compile(r"^\[Gfx\]"), 0.05, "starting"),
    (re.compile(r"\[GameUpdate\]checkHandler check version"), 0.15, "version file"),
    (re.compile(r"\[GameUpdate\]checkHandler download result"), 0.2, "version file fetched"),
    (re.compile(r"存在热更内容"), 0.4, "new content found"),
    (re.compile(r"不存在热更内容|检测热更失败"), 0.9, "content up to date"),
    (re.compile(r"资源更新成功"), 0.98, "content updated"),
    (re.compile(r"\[Demo\] Awake"), 1.0, "scripts running"),
]
SESSION = [
    (re.compile(r"view opened: LoginView"), "login screen"),
    (re.compile(r"logged in as"), "logged in"),
    (re.compile(r"view opened: RoomView"), "room"),
    (re.compile(r"view opened: ListView"), "list"),
    (re.compile(r"restarting the game"), "restarting"),
    (re.compile(r"round two"), "round two"),
    (re.compile(r"\[Demo\] quitting"), "quitting"),
]


class Progress:
    """One status line at the bottom of the terminal, redrawn with \\r."""

    def __init__(self):
        self.tty = sys.stdout.isatty()
        self.fraction = 0.0
        self.label = "starting"
        self.download = ""
        self.lock = threading.Lock()
        self.shown = False

    def _line(self):
        filled = int(self.fraction * BAR_WIDTH + 0.5)
        bar = "#" * filled + "-" * (BAR_WIDTH - filled)
        extra = ("  " + self.download) if self.download else ""
        return "[run] [%s] %3d%% %s%s" % (bar, int(self.fraction * 100 + 0.5), self.label, extra)

    def _draw(self):
        if self.tty:
            sys.stdout.write("\r\033[K" + self._line())
            sys.stdout.flush()
            self.shown = True

    def log(self, line):
        with self.lock:
            if self.tty and self.shown:
                sys.stdout.write("\r\033[K")
            sys.stdout.write(line + "\n")
            self._draw()

    def set(self, fraction=None, label=None, download=None):
        with self.lock:
            changed = False
            if fraction is not None and fraction > self.fraction:
                self.fraction, changed = fraction, True
            if label is not None and label != self.label:
                self.label, changed = label, True
            if download is not None and download != self.download:
                self.download, changed = download, True
            if not changed:
                return
            if self.tty:
                self._draw()
            else:
                sys.stdout.write(self._line() + "\n")
                sys.stdout.flush()

    def finish(self):
        with self.lock:
            if self.tty and self.shown:
                sys.stdout.write("\n")
                sys.stdout.flush()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        sys.stderr.write(r.stdout)
        raise SystemExit("[run] failed: " + " ".join(cmd))
    return r.stdout


class Cdn:
    """nginx on a free local port serving the newer demo version, with its
    configuration and logs in a folder of its own."""

    def __init__(self, root, build, work):
        self.root, self.build, self.work = root, build, work
        self.proc = None
        self.port = free_port()
        self.expected_bytes = 0
        self.expected_files = 0

    def prepare(self, app_version, builtin_pkg):
        src = os.path.join(self.work, "demo-v2")
        www = os.path.join(self.work, "www")
        for d in (src, www):
            shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(os.path.join(self.root, "content", "demo"), src,
                        ignore=shutil.ignore_patterns("tools", "session.json"))
        overlay = os.path.join(self.root, "content", "demo-v2")
        shutil.copytree(overlay, src, dirs_exist_ok=True, ignore=shutil.ignore_patterns("README.md"))
        version = read_text(os.path.join(builtin_pkg, "PackageManifest_skarnPkg.version")).strip() or "1"
        newer = str(int(version) + 1)
        run([os.path.join(self.build, "bin", "hearth-pack"), "--quiet", "--content", src,
             "--key", os.path.join(self.build, "keys", "content_signing.key"),
             "--cdn", www, "--version", newer, "--app-version", app_version])
        folder = os.path.join(www, "Linux", app_version, "skarnPkg")
        # The server's version file: the same application version, content update on.
        with open(os.path.join(folder, "Config.txt"), "w") as f:
            json.dump({"app_ver": app_version, "app_ver_batch": "0", "res_code": "1", "hot_update": True,
                       "platform": "Linux"}, f)
        have = set(os.listdir(builtin_pkg))
        for name in os.listdir(folder):
            if name.endswith(".bundle") and name not in have:
                self.expected_files += 1
                self.expected_bytes += os.path.getsize(os.path.join(folder, name))
        self.www, self.version = www, newer
        return "http://127.0.0.1:%d/" % self.port

    def start(self):
        os.makedirs(os.path.join(self.work, "logs"), exist_ok=True)
        os.makedirs(os.path.join(self.work, "tmp"), exist_ok=True)
        conf = os.path.join(self.work, "nginx.conf")
        tmp = os.path.join(self.work, "tmp")
        with open(conf, "w") as f:
            f.write("daemon off;\nmaster_process off;\nworker_processes 1;\n"
                    "pid %(w)s/nginx.pid;\nerror_log %(w)s/logs/error.log warn;\n"
                    "events { worker_connections 64; }\n"
                    "http {\n  access_log %(w)s/logs/access.log;\n"
                    "  client_body_temp_path %(t)s;\n  proxy_temp_path %(t)s;\n  fastcgi_temp_path %(t)s;\n"
                    "  uwsgi_temp_path %(t)s;\n  scgi_temp_path %(t)s;\n"
                    "  server {\n    listen 127.0.0.1:%(p)d;\n    root %(r)s;\n  }\n}\n"
                    % {"w": self.work, "t": tmp, "p": self.port, "r": self.www})
        self.access_log = os.path.join(self.work, "logs", "access.log")
        open(self.access_log, "w").close()
        self.proc = subprocess.Popen(["nginx", "-c", conf, "-p", self.work],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(100):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.1):
                    return
            except OSError:
                if self.proc.poll() is not None:
                    raise SystemExit("[run] nginx did not start: " + self.proc.stderr.read().decode())
                time.sleep(0.05)
        raise SystemExit("[run] nginx did not answer on port %d" % self.port)

    def watch(self, progress, stop):
        """Follows the access log: bundle bytes served against what the client lacks."""
        served, files, pos, last = 0, 0, 0, None
        pattern = re.compile(r'"GET (\S+) [^"]*" (\d{3}) (\d+)')
        while not stop.is_set():
            with open(self.access_log) as f:
                f.seek(pos)
                chunk = f.read()
                pos = f.tell()
            for line in chunk.splitlines():
                m = pattern.search(line)
                if not m:
                    continue
                path, status, size = m.group(1), int(m.group(2)), int(m.group(3))
                progress.log("[run] cdn: GET %s -> %d (%d bytes)" % (path, status, size))
                if ".bundle" in path and status in (200, 206):
                    served += size
                    files += 1
            if self.expected_bytes and files and (files, served) != last:
                last = (files, served)
                frac = min(served / self.expected_bytes, 1.0)
                progress.set(0.4 + 0.58 * frac, "downloading" if frac < 1 else "downloaded",
                             "%d/%d files, %.1f/%.1f KB" % (min(files, self.expected_files), self.expected_files,
                                                           served / 1024, self.expected_bytes / 1024))
            stop.wait(0.1)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def main(argv):
    args = list(argv)

    def take(flag, has_value=False):
        if flag not in args:
            return None
        i = args.index(flag)
        if has_value:
            value = args[i + 1]
            del args[i:i + 2]
            return value
        del args[i]
        return True

    root = take("--root", True)
    build = take("--build", True)
    window = take("--window")
    cdn_mode = take("--cdn")
    manual = take("--manual")
    run_dir = os.path.join(build, "run")
    os.makedirs(run_dir, exist_ok=True)
    data = os.path.join(build, "data")
    builtin_pkg = os.path.join(data, "yoo", "skarnPkg")
    if not os.path.isfile(os.path.join(builtin_pkg, "PackageManifest_skarnPkg.version")):
        raise SystemExit("[run] no packed demo in %s (the build packs content/demo)" % data)
    screenshot = os.path.join(run_dir, "demo.png")
    if os.path.exists(screenshot):
        os.remove(screenshot)
    env = dict(os.environ)
    progress = Progress()
    cdn = None
    stop = threading.Event()
    writable = os.path.join(run_dir, "writable")
    if cdn_mode:
        # A data folder of its own whose shipped configuration turns content
        # update on; the SDK simulator's common parameters name the CDN, as
        # the publisher's do in production.
        writable = os.path.join(run_dir, "writable-cdn")
        shutil.rmtree(writable, ignore_errors=True)  # start from the built-in version each time
        cdn = Cdn(root, build, os.path.join(run_dir, "cdn"))
        local_cfg = json.loads(read_text(os.path.join(builtin_pkg, "Config.txt")) or "{}")
        app_version = local_cfg.get("app_ver", "1.0.0")
        base = cdn.prepare(app_version, builtin_pkg)
        cdn_data = os.path.join(run_dir, "data-cdn")
        shutil.rmtree(cdn_data, ignore_errors=True)
        shutil.copytree(data, cdn_data)
        local_cfg["hot_update"] = True
        with open(os.path.join(cdn_data, "yoo", "skarnPkg", "Config.txt"), "w") as f:
            json.dump(local_cfg, f)
        data = cdn_data
        sim = os.path.join(run_dir, "cdn.sim")
        with open(sim, "w") as f:
            f.write("# Written by ./x run --cdn: the common parameters name the local CDN.\n")
            f.write("getCommonConfigs success|param=" + json.dumps({"cdn": base, app_version: "skarnPkg"},
                                                                    separators=(",", ":")) + "\n")
        env["HEARTH_SDK_SIM"] = sim
        cdn.start()
        progress.log("[run] cdn: nginx on %s serving demo version %s (%d new files, %.1f KB)"
                     % (base, cdn.version, cdn.expected_files, cdn.expected_bytes / 1024))
        threading.Thread(target=cdn.watch, args=(progress, stop), daemon=True).start()

    cmd = [os.path.join(build, "bin", "hearth"), "--data", data,
           "--builtin", os.path.join(root, "content", "builtin"), "--writable", writable,
           "--screenshot", screenshot]
    if not manual:
        cmd += ["--input", os.path.join(root, "content", "demo", "session.json")]
    if window:
        cmd.append("--window")
    cmd += args
    progress.log("[run] " + " ".join(cmd))
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                            text=True, errors="replace", bufsize=1)
    try:
        for raw in proc.stdout:
            line = raw.rstrip("\n")
            progress.log(line)
            for pattern, fraction, label in STAGES:
                if pattern.search(line):
                    progress.set(fraction, label)
            m = re.search(r"资源更新([\d.]+)MB/([\d.]+)MB", line)
            if m:
                progress.set(download="%s/%s MB" % m.groups())
            for pattern, label in SESSION:
                if pattern.search(line):
                    progress.set(label="session: " + label)
        rc = proc.wait()
    except KeyboardInterrupt:
        proc.terminate()
        rc = proc.wait()
    finally:
        stop.set()
        if cdn:
            cdn.stop()
    progress.finish()
    if rc == 0 and os.path.exists(screenshot):
        print("[run] done: last frame in %s, saved progress in %s" % (os.path.relpath(screenshot, root),
                                                                 os.path.relpath(writable, root)))
    else:
        print("[run] the client ended with status %d" % rc)
    return rc


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""The pieces the steps drive and inspect: the account service, the application's window and
process, the keychain and the installed files. Standard library only."""

import ctypes
import ctypes.util
import json
import os
import signal
import subprocess
import sys
import time
import urllib.request

import layout

# The service's own short name for a secret, to compare what the keychain holds with its state.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "service"))
from account_service import fingerprint  # noqa: E402,F401

TITLE = "QuillFen Audio VESK"
KEYCHAIN_SERVICE = "com.quillfenaudio.vesk"
PRODUCT_BUNDLE = "Marrow Compressor"
BUNDLE_FOLDERS = {  # format -> (folder under the home, extension), for the user's own folders
    "audioUnit": ("Library/Audio/Plug-Ins/Components", ".component"),
    "vst3": ("Library/Audio/Plug-Ins/VST3", ".vst3"),
    "standalone": ("Applications", ".app"),
}
STATE_FOLDER = "Library/Application Support/Quillfen Audio/VeskUpdates"


class StepFailed(Exception):
    pass


def wait_for(what, test, timeout, interval=0.1):
    """Polls test() until it returns something true; fails with `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > deadline:
            raise StepFailed("timed out after %g s waiting for %s" % (timeout, what))
        time.sleep(interval)


def check(condition, message):
    if not condition:
        raise StepFailed(message)


class Service:
    CONTROL = "http://127.0.0.1:8089"

    def __init__(self, script, state, tls, logs):
        self.state = state
        self.stderr = open(os.path.join(logs, "service.err"), "w")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", script, "--state", state, "--cert", os.path.join(tls, "server.pem"),
             "--key", os.path.join(tls, "server.key")],
            stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        line = self.process.stdout.readline().strip()
        if line != "ready":
            raise StepFailed("the account service did not start (said %r); see %s" % (line, self.stderr.name))

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.CONTROL + path, data=data, method="GET" if body is None else "POST",
                                         headers={"Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=10) as reply:
            return json.loads(reply.read())

    def log(self):
        return self.control("/control/log")

    def state_now(self):
        return self.control("/control/state")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def requests(log, path=None, origin="account", since=0):
    return [entry for entry in log[since:]
            if entry.get("origin") == origin and (path is None or entry.get("path") == path)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class Pixels:
    """Reads screen rectangles straight from the X server (one request, no helper program), so a
    step can poll the screen several times a second. Falls back to ImageMagick's import when the
    server's pixels are not 32-bit true colour."""

    _ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self):
        self.x11 = None
        self.display = None
        self.errors = 0

    def _open(self):
        if self.x11 is None:
            x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x11.XDefaultRootWindow.restype = ctypes.c_ulong
            x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            x11.XGetImage.restype = ctypes.POINTER(_XImage)
            x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
            x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
            # A failed request (a rectangle off the screen) must not end the driver: count it instead.
            self._handler = self._ERROR_HANDLER(lambda display, event: self._count_error())
            x11.XSetErrorHandler(self._handler)
            self.x11 = x11
        if self.display is None:
            self.display = self.x11.XOpenDisplay(None)
            check(self.display, "could not connect to the X server %s" % os.environ.get("DISPLAY"))
        return self.x11

    def _count_error(self):
        self.errors += 1
        return 0

    def read(self, rect):
        """RGB bytes of a screen rectangle (x, y, w, h), row by row; None when the server refused it."""
        x, y, w, h = rect
        x11 = self._open()
        image = x11.XGetImage(self.display, x11.XDefaultRootWindow(self.display), x, y, w, h, 0xFFFFFFFF, 2)
        if not image:
            return None
        try:
            info = image.contents
            if info.bits_per_pixel != 32 or info.byte_order != 0 or (info.red_mask, info.green_mask, info.blue_mask) \
                    != (0xFF0000, 0xFF00, 0xFF):
                return None
            rows = ctypes.string_at(info.data, info.bytes_per_line * h)
        finally:
            x11.XDestroyImage(image)
        raw = b"".join(rows[r * info.bytes_per_line:r * info.bytes_per_line + w * 4] for r in range(h))
        rgb = bytearray(w * h * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]  # B, G, R, unused in memory
        return bytes(rgb)


class Screen:
    """The X display: window look-up, clicks, keys, screenshots and pixels."""

    def __init__(self, screens):
        self.screens = screens
        self.count = 0
        self.pixels = Pixels()

    @staticmethod
    def run(*command):
        return subprocess.run(command, check=False, capture_output=True, text=True, timeout=30)

    def window(self):
        """(id, x, y, width, height) of the visible main window, or None."""
        found = self.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE)
        for wid in found.stdout.split():
            info = self.run("xwininfo", "-id", wid).stdout
            values = {}
            for line in info.splitlines():
                line = line.strip()
                for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                    if line.startswith(key + ":"):
                        values[key] = int(line.split(":")[1])
            if len(values) == 4 and values["Width"] == layout.WIDTH and values["Height"] == layout.HEIGHT:
                return (wid, values["Absolute upper-left X"], values["Absolute upper-left Y"],
                        values["Width"], values["Height"])
        return None

    def wait_window(self, timeout=60):
        return wait_for("the window \"%s\" at 1800 x 940" % TITLE, self.window, timeout, 0.2)

    def click(self, point, what):
        window = self.wait_window(10)
        x, y = window[1] + point[0], window[2] + point[1]
        result = self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
        check(result.returncode == 0, "xdotool could not click %s: %s" % (what, result.stderr))
        # Leave the pointer where it hovers nothing, so no hover look lingers in the pictures.
        self.run("xdotool", "mousemove", "--sync", "1900", "1060")

    def press(self, x, y, hold, what):
        """A press as a hand makes it at a screen point: move there, button down, hold for `hold`
        seconds, button up."""
        # No --sync: it waits (about 16 s) for a motion that never comes when the pointer is there
        # already; the server handles the move before the press anyway.
        result = self.run("xdotool", "mousemove", str(x), str(y), "mousedown", "1",
                          "sleep", "%.3f" % hold, "mouseup", "1")
        check(result.returncode == 0, "xdotool could not press %s: %s" % (what, result.stderr))

    def key(self, name):
        """One key press, to the window under the pointer (the server has no window manager)."""
        result = self.run("xdotool", "key", name)
        check(result.returncode == 0, "xdotool could not press %s: %s" % (name, result.stderr))

    def shot(self, name):
        self.count += 1
        path = os.path.join(self.screens, "%02d-%s.png" % (self.count, name))
        self.run("import", "-window", "root", path)
        return path

    def region(self, rect):
        """The screen's RGB bytes in a window rectangle (x, y, w, h), row by row."""
        window = self.wait_window(10)
        x, y, w, h = rect
        return self.region_screen((window[1] + x, window[2] + y, w, h))

    def region_screen(self, rect):
        """The screen's RGB bytes in a screen rectangle (x, y, w, h)."""
        data = self.pixels.read(rect)
        if data is not None:
            return data
        x, y, w, h = rect
        return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                               "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout

    def has_colour(self, rect, colour, tolerance=24):
        """Whether any pixel of the rectangle is near the colour (0xRRGGBB)."""
        data = self.region(rect)
        want = ((colour >> 16) & 255, (colour >> 8) & 255, colour & 255)
        for i in range(0, len(data) - 2, 3):
            if all(abs(data[i + k] - want[k]) <= tolerance for k in range(3)):
                return True
        return False

    def find(self, name):
        """(id, x, y, width, height) of a visible top-level window with exactly that name, or None."""
        found = self.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name)
        for wid in found.stdout.split():
            geometry = self.run("xdotool", "getwindowgeometry", wid).stdout
            try:
                position = geometry.split("Position:")[1].split()[0].split(",")
                size = geometry.split("Geometry:")[1].split()[0].split("x")
                return (wid, int(position[0]), int(position[1]), int(size[0]), int(size[1]))
            except (IndexError, ValueError):
                continue
        return None

    def click_screen(self, x, y, what):
        result = self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
        check(result.returncode == 0, "xdotool could not click %s: %s" % (what, result.stderr))
        self.run("xdotool", "mousemove", "--sync", "1900", "1060")

    def pixel(self, point):
        """The screen colour at a window point, as 0xRRGGBB."""
        raw = self.region((point[0], point[1], 1, 1))
        return int.from_bytes(raw[:3], "big") if len(raw) >= 3 else -1


class App:
    """One run of the application binary with the test's home."""

    def __init__(self, binary, home, logs):
        self.binary = binary
        self.home = home
        self.logs = logs
        self.process = None
        self.starts = 0

    def start(self):
        self.starts += 1
        env = dict(os.environ)
        env["HOME"] = self.home
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env.pop(name, None)
        out = open(os.path.join(self.logs, "app-%d.log" % self.starts), "w")
        self.process = subprocess.Popen([self.binary], env=env, stdout=out, stderr=subprocess.STDOUT,
                                        cwd=self.home)
        return self.process

    def running(self):
        return self.process is not None and self.process.poll() is None

    def quit(self, timeout=15):
        """Ctrl-C, as a user ends it in a terminal: a normal quit."""
        self.process.send_signal(signal.SIGINT)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise StepFailed("the application did not end within %d s of SIGINT" % timeout)
        check(code == 0, "SIGINT ended the application with exit code %d" % code)

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()


class Keychain:
    """The remembered sign-in in the private Secret Service, read with secret-tool."""

    @staticmethod
    def lookup(account):
        result = subprocess.run(["secret-tool", "lookup", "service", KEYCHAIN_SERVICE, "account", account],
                                capture_output=True, text=True, timeout=20)
        return result.stdout if result.returncode == 0 else None

    @staticmethod
    def items():
        result = subprocess.run(["secret-tool", "search", "--all", "service", KEYCHAIN_SERVICE],
                                capture_output=True, text=True, timeout=20)
        return [line for line in (result.stdout + result.stderr).splitlines() if line.startswith("attribute.account")]


class Disk:
    """The user's installed bundles and the updater's files."""

    def __init__(self, home):
        self.home = home

    def bundle(self, fmt):
        folder, extension = BUNDLE_FOLDERS[fmt]
        return os.path.join(self.home, folder, PRODUCT_BUNDLE + extension)

    def work_folder(self, fmt):
        folder, extension = BUNDLE_FOLDERS[fmt]
        return os.path.join(self.home, folder, "." + PRODUCT_BUNDLE + extension + ".update")

    def prepared(self, fmt):
        folder, extension = BUNDLE_FOLDERS[fmt]
        return os.path.join(self.home, folder, "." + PRODUCT_BUNDLE + extension + ".next")

    @staticmethod
    def plist_version(bundle):
        try:
            with open(os.path.join(bundle, "Contents", "Info.plist"), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return None
        key = "<key>CFBundleShortVersionString</key>"
        at = text.find(key)
        if at < 0:
            return None
        rest = text[at + len(key):].lstrip(" \t\r\n")
        if not rest.startswith("<string>"):
            return None
        return rest[len("<string>"):rest.find("</string>")]

    def version(self, fmt):
        bundle = self.bundle(fmt)
        return self.plist_version(bundle) if os.path.isdir(bundle) and not os.path.islink(bundle) else None

    def receipt(self, fmt):
        """(sequence, inode) of the bundle's receipt, or None."""
        try:
            with open(os.path.join(self.work_folder(fmt), "receipt")) as f:
                numbers = f.read().split()
            return int(numbers[0]), int(numbers[1])
        except (OSError, ValueError, IndexError):
            return None

    def journal(self, fmt):
        return os.path.exists(os.path.join(self.work_folder(fmt), "journal"))

    def inode(self, fmt):
        try:
            return os.lstat(self.bundle(fmt)).st_ino
        except OSError:
            return None

    def record_path(self, sku):
        return os.path.join(self.home, STATE_FOLDER, sku + ".transaction")

    def record(self, sku):
        try:
            with open(self.record_path(sku)) as f:
                return f.read()
        except OSError:
            return None

    def describe(self):
        """Everything a failure report needs about the installed product."""
        lines = []
        for fmt in BUNDLE_FOLDERS:
            lines.append("%s: version %s, inode %s, receipt %s, journal %s, prepared %s" % (
                fmt, self.version(fmt), self.inode(fmt), self.receipt(fmt), self.journal(fmt),
                self.plist_version(self.prepared(fmt))))
        state = os.path.join(self.home, STATE_FOLDER)
        lines.append("state folder: %s" % (sorted(os.listdir(state)) if os.path.isdir(state) else "absent"))
        return "\n".join(lines)

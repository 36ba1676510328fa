#!/usr/bin/env python3
"""The desktop program in a real X server with a window manager, driven by real key and mouse
events: open a picture, press a quick-command button, undo it with Ctrl+Z, stamp a text typed
into its dialog, save, close the image with Ctrl+W from the image and Ctrl+F4 from its panel, and
check that the toolbar is docked in the main window (no window of its own) after a menu click.

Usage: real_window_test.py PROGRAM. Exits 77 (skipped) only when Xvfb cannot start.
Nothing here sleeps for a fixed time: it waits for windows (xdotool --sync) and for the saved
file to change, each with a generous bound that only a hung program reaches.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
BOUND_S = 60


def log(text):
    print(text, flush=True)


def write_bmp(path, width, height):
    """A 24-bit bitmap with a different colour in every pixel."""
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(((x * 3) % 256, (y * 2) % 256, (x + y) % 256))
        rows += row + bytes(stride - len(row))
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


def read_bmp(path):
    """(width, height, pixel rows) of an uncompressed bitmap."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bpp = struct.unpack_from("<H", data, 28)[0]
    stride = (width * bpp // 8 + 3) & ~3
    return width, abs(height), data[offset:offset + stride * abs(height)]


class Session:
    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.env = dict(os.environ)

    def start(self, args, stderr=subprocess.DEVNULL, **kwargs):
        p = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=stderr, **kwargs)
        self.processes.append(p)
        return p

    def stop(self):
        # Only the processes this test started, newest first.
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def xdotool(self, *args):
        out = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=BOUND_S + 10)
        if out.returncode != 0:
            raise AssertionError("xdotool %s failed: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout.strip()

    def find_windows(self, name):
        # A search may meet a window that is being destroyed (BadWindow); it is simply asked again.
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env,
                             capture_output=True, text=True)
        return out.stdout.split() if out.returncode == 0 else []

    def wait_window(self, name):
        """The id of the first visible window whose title matches name, once it exists."""
        deadline = time.monotonic() + BOUND_S
        while time.monotonic() < deadline:
            found = self.find_windows(name)
            if found:
                return found[0]
            time.sleep(0.05)
        raise AssertionError("no window %r appeared" % name)

    def wait_window_gone(self, name):
        deadline = time.monotonic() + BOUND_S
        while time.monotonic() < deadline:
            if not self.find_windows(name):
                return
            time.sleep(0.05)
        raise AssertionError("window %r did not close" % name)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def click(self, window, x, y):
        self.xdotool("mousemove", "--window", window, str(x), str(y))
        self.xdotool("click", "1")

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            name, _, value = line.partition("=")
            values[name] = int(value)
        return values

    def stacking(self):
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.env, capture_output=True,
                             text=True).stdout
        return [int(w, 16) for w in out.split("#", 1)[-1].replace(",", " ").split()] if "#" in out else []


def wait_saved(path, previous_mtime):
    """Waits until path has been rewritten after previous_mtime; its new mtime."""
    deadline = time.monotonic() + BOUND_S
    while time.monotonic() < deadline:
        try:
            mtime = os.stat(path).st_mtime_ns
            if mtime != previous_mtime:
                read_bmp(path)  # complete: the save renames a finished file into place
                return mtime
        except (OSError, struct.error):
            pass
        time.sleep(0.05)
    raise AssertionError("%s was not saved" % path)


def start_x(session):
    """Starts Xvfb on a free display; False when it cannot start."""
    if not shutil.which("Xvfb"):
        log("SKIP: Xvfb is not installed")
        return False
    read_end, write_end = os.pipe()
    session.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                  pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        number = f.readline().strip()
    if not number:
        log("SKIP: Xvfb could not start")
        return False
    session.env["DISPLAY"] = ":" + number.decode()
    return True


def main():
    program = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="lorvessan-real-window-")
    session = Session(folder)
    try:
        if not start_x(session):
            return SKIP
        for tool in ("openbox", "xdotool", "xprop"):
            if not shutil.which(tool):
                raise AssertionError(tool + " is not installed")
        session.start(["openbox", "--sm-disable"])
        # The window manager is running once it has announced itself on the root window.
        deadline = time.monotonic() + BOUND_S
        while "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=session.env,
                                                capture_output=True, text=True).stdout:
            if time.monotonic() > deadline:
                raise AssertionError("openbox did not start")
            time.sleep(0.05)

        picture = os.path.join(folder, "pic.bmp")
        write_bmp(picture, 300, 200)
        original = read_bmp(picture)
        session.env["QT_QPA_PLATFORM"] = "xcb"
        session.env["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
        session.env.pop("QT_SCALE_FACTOR", None)
        errors_path = os.path.join(folder, "stderr.txt")
        errors = open(errors_path, "wb")
        session.start([program], cwd=folder, stderr=errors)

        main_window = session.wait_window("^Lorvessan$")
        session.xdotool("windowactivate", "--sync", main_window)
        # A click on the menu bar, then the menu closed: the toolbar is still no window of its own.
        session.click(main_window, 20, 10)
        session.key("Escape")
        assert not session.find_windows("^Toolbar$"), "the toolbar is a window of its own"
        log("ok: the toolbar is docked in the main window")

        # File > Open by its accelerator, the name typed into the file dialog.
        session.xdotool("windowactivate", "--sync", main_window)
        session.key("ctrl+o")
        session.wait_window("^Open")
        session.xdotool("type", "--delay", "10", picture)
        session.key("Return")
        session.wait_window("^Lorvessan - pic.bmp$")
        panel = session.wait_window("^Watermarking$")
        log("ok: the picture is open")

        # "Thumb", the second button from the right of the panel, then save: a thumbnail.
        size = session.geometry(panel)
        mtime = os.stat(picture).st_mtime_ns
        session.click(panel, size["WIDTH"] - 99, 51)
        session.key("ctrl+s")
        mtime = wait_saved(picture, mtime)
        width, height, _ = read_bmp(picture)
        assert (width, height) == (150, 150), "Thumb made %dx%d" % (width, height)
        log("ok: the quick-command button made a thumbnail")

        # Ctrl+Z right after the panel button: the keys reach the image again.
        session.key("ctrl+z")
        session.key("ctrl+s")
        mtime = wait_saved(picture, mtime)
        assert read_bmp(picture) == original, "Ctrl+Z did not bring the picture back"
        log("ok: Ctrl+Z undid the thumbnail")

        # "T": the dialog takes the typed text at once, Enter stamps it.
        session.click(panel, 30, 51)
        session.wait_window("^Text Watermark$")
        session.xdotool("type", "--delay", "20", "Hello")
        session.key("Return")
        session.wait_window_gone("^Text Watermark$")
        session.key("ctrl+s")
        mtime = wait_saved(picture, mtime)
        stamped = read_bmp(picture)
        assert stamped[:2] == original[:2] and stamped[2] != original[2], "no text was stamped"
        log("ok: the typed text was stamped and saved")

        # Ctrl+W with the focus in the image closes it (the picture is saved: nothing is asked).
        session.xdotool("windowactivate", "--sync", main_window)
        session.key("ctrl+w")
        session.wait_window_gone("^Lorvessan - pic.bmp$")
        log("ok: Ctrl+W closed the image from the image")

        # Open it again; Ctrl+F4 with the focus in its panel closes it too.
        session.key("ctrl+o")
        session.wait_window("^Open")
        session.xdotool("type", "--delay", "10", picture)
        session.key("Return")
        session.wait_window("^Lorvessan - pic.bmp$")
        panel = session.wait_window("^Watermarking$")
        session.xdotool("windowactivate", "--sync", panel)
        session.key("ctrl+F4")
        session.wait_window_gone("^Lorvessan - pic.bmp$")
        log("ok: Ctrl+F4 closed the image from its panel")
        errors.flush()
        with open(errors_path, "rb") as f:
            said = f.read().decode(errors="replace")
        assert "Ambiguous shortcut" not in said, "Qt said: " + said
        return 0
    except (AssertionError, subprocess.TimeoutExpired) as e:
        log("FAIL: %s" % e)
        return 1
    finally:
        session.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

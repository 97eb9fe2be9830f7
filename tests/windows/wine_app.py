#!/usr/bin/env python3
"""Drives the Windows program, unpacked from its zip into an empty folder,
under Wine on an X server of its own, as tests/app drives the Linux one:
typed Z:\\ paths, the preview on screen, conversions and the overwrite
question, Wine's open dialog, a drop from a Linux tkdnd drag source, closing
the window. Every model must equal, byte for byte, the Linux build's
conversion of the same picture (convertref).

Usage: wine_app.py --zip ZIP --reference CONVERTREF --wmclose WMCLOSE --icon ICO
Wine runs in the WINEPREFIX of the caller.
"""

import argparse
import contextlib
import os
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import slabwright_app as app  # noqa: E402
from slabwright_app import check, waitfor  # noqa: E402


def zpath(path):
    """A Linux path as Wine's Z: drive names it."""
    return "Z:" + path.replace("/", "\\")


class WineProgram(app.Window):
    """The program under wine, its standard error (and Wine's trace) kept in
    a file."""

    def __init__(self, screen, exe, cwd, env):
        self.screen = screen
        self.log = tempfile.mkstemp(prefix="stderr-", suffix=".txt", dir=cwd)[1]
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(["wine", exe], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=log)

    def start(self):
        self.window = self.screen.waitshown("Slabwright", timeout=60)
        self.origin = self.screen.geometry(self.window)[:2]
        return self

    def stop(self):
        if self.running():
            self.process.kill()
        self.process.wait()

    def stderr(self):
        with open(self.log, "rb") as f:
            return f.read().decode(errors="replace")


def sameas_linux(args, picture, vox, w1, d1=3, d2=3, removehide=False):
    """The model equals the Linux build's conversion of the picture."""
    with tempfile.TemporaryDirectory() as ref:
        expected = os.path.join(ref, "ref.vox")
        subprocess.run([args.reference, picture, expected, str(w1), str(d1), str(d2), "1" if removehide else "0"],
                       check=True, timeout=60)
        with open(expected, "rb") as a, open(vox, "rb") as b:
            check(a.read() == b.read(), f"{vox} differs from the Linux build's conversion")


def checkpreview(pixel, origin, size, colours, w1p):
    """As tests/app checks it, on the rows inside the preview: Wine draws
    the canvas's border over its outer rows."""
    at = app.canvas(pixel, origin)
    front, rear = colours[0][:3], colours[1][:3]
    width, height = size
    for y in (2, height // 2, height - 3):
        row = [at(x, y) for x in range(2, width - 2)]
        blue = [x + 2 for x, c in enumerate(row) if c == app.BLUE]
        check(blue == [w1p - 1, w1p], f"split line on row {y} at columns {blue}, expected {[w1p - 1, w1p]}")
        check(app.PINK not in row, f"pink shows through the preview on row {y}")
        check(at(w1p - 3, y) == front and at(w1p + 3, y) == rear, f"the views do not meet at the line on row {y}")
        check(at(2, y) == front and at(width - 3, y) == rear, f"the preview is not {width} wide on row {y}")


def waitpreview(screen, program, size, colours, w1p):
    """Waits for the preview with its split line: Wine draws the line a
    moment after the picture."""
    def right():
        try:
            checkpreview(screen.screenshot(), program.origin, size, colours, w1p)
            return True
        except app.Failure:
            return False
    if not waitfor_quiet(right, 30):
        checkpreview(screen.screenshot(), program.origin, size, colours, w1p)


def waitfor_quiet(probe, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if probe():
            return True
        time.sleep(0.2)
    return False


def visible(screen):
    """The windows on show that have a name."""
    out = screen.run("xdotool", "search", "--onlyvisible", "--name", ".", ok=(0, 1))
    return [int(w) for w in out.split()]


@contextlib.contextmanager
def keysheld(screen, letters):
    """Wine reads the keyboard map once, at its start: the letters beyond
    ASCII get keys of their own before, kept while a client of the server
    (a bare wish) holds it."""
    holder = subprocess.Popen(["wish8.6"], env=screen.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        screen.waitshown("wish8.6")
        app.bindkeys(screen, letters)
        yield
    finally:
        holder.kill()
        holder.wait()


def answer(screen, title, *keys):
    """Answers a message box from the keyboard once Wine shows it."""
    window = screen.waitwindow(title)
    focus(screen, window, title)
    screen.key(*keys)
    waitfor(f"the {title} box to close", lambda: not screen.viewable(window), timeout=10)


def focus(screen, window, title):
    waitfor(f"the {title} box to be shown", lambda: screen.viewable(window))
    waitfor(f"the {title} box to take the focus",
            lambda: screen.run("xdotool", "windowfocus", "--sync", str(window), ok=(0, 1)) is not None and
            screen.run("xdotool", "getwindowfocus", ok=(0, 1)).strip() == str(window), timeout=10)


def dpi(args, screen, exe, work, env):
    """The DPI calls at start-up, in order, with what Wine answered."""
    program = WineProgram(screen, exe, work, env).start()
    try:
        screen.run(args.wmclose, str(program.window))
        status = program.wait()
        check(status == 0, f"closing the window gave exit status {status}")
    finally:
        program.stop()
    trace = [line.split("Ret ", 1)[1].strip() for line in program.stderr().splitlines()
             if "Ret " in line and ("DpiAware" in line or "DPIAware" in line)]
    calls = [line.split("(")[0] for line in trace]
    check(calls == ["shcore.GetProcessDpiAwareness", "shcore.SetProcessDpiAwareness", "user32.SetProcessDPIAware"],
          f"the DPI calls were {calls}")
    for line in trace:
        print("DPI call:", line)


def run(args):
    with tempfile.TemporaryDirectory() as unpacked, tempfile.TemporaryDirectory() as work:
        runin(args, unpacked, work)


def runin(args, unpacked, work):
    with zipfile.ZipFile(args.zip) as z:
        z.extractall(unpacked)
    exe = os.path.join(unpacked, "slabwright", "slabwright.exe")
    check(sorted(os.listdir(os.path.dirname(exe))) ==
          ["lib", "licences", "slabwright.exe", "tcl86.dll", "tk86.dll", "zlib1.dll"],
          f"the package holds {sorted(os.listdir(os.path.dirname(exe)))}")
    # Explorer's and the taskbar's icon: the icon file's one image (after its
    # 6-byte header and 16-byte entry) is the exe's icon resource, as it stands.
    with open(args.icon, "rb") as f, open(exe, "rb") as e:
        check(f.read()[22:] in e.read(), "the window icon is not the program's icon resource")

    folder = os.path.join(work, "two views")
    os.mkdir(folder)
    front, rear = (200, 40, 40, 255), (40, 150, 60, 255)
    picture = os.path.join(folder, "日本 two views.png")
    app.writepng(picture, app.twoviews(97, 40, front, 48, rear))
    size = (799, 329)
    vox = os.path.join(folder, "日本 two views.vox")
    japanese = os.path.join(work, "日本 views")
    os.mkdir(japanese)
    dropped = os.path.join(japanese, "dropped 日本.png")
    app.writepng(dropped, app.twoviews(97, 40, front, 48, rear))
    droppedvox = os.path.join(japanese, "dropped 日本.vox")

    with app.Screen() as screen:
        # Tk takes typed letters through the ANSI code page: "日本" is typed
        # on a Japanese Windows, which Wine makes of a Japanese locale, built
        # for this run only.
        locales = os.path.join(work, "locales")
        os.mkdir(locales)
        subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", os.path.join(locales, "ja_JP.UTF-8")], check=True,
                       capture_output=True, timeout=60)
        env = dict(screen.env, LOCPATH=locales, LC_ALL="ja_JP.UTF-8")
        # The DPI calls, traced with what they answered.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/t", "REG_SZ",
                        "/d", "shcore.GetProcessDpiAwareness;shcore.SetProcessDpiAwareness;user32.SetProcessDPIAware",
                        "/f"], env=env, check=True, capture_output=True, timeout=60)
        with keysheld(screen, sorted({c for c in picture + "é" if ord(c) > 0x7E})):
            dpi(args, screen, exe, work, dict(env, WINEDEBUG="-all,+relay"))
            started = time.monotonic()
            program = WineProgram(screen, exe, work, env).start()
            print(f"window shown {time.monotonic() - started:.2f} s after start")
            try:
                title = screen.run("xprop", "-id", str(program.window), "WM_NAME")
                check(title.strip().endswith('= "Slabwright"'), f"window title is {title.strip()}")
                geometry = screen.geometry(program.window)
                check(geometry[2:] == app.WINDOW, f"window inside is {geometry[2]} x {geometry[3]}, not 1024 x 800")
                icon = screen.run("xprop", "-id", str(program.window), "-notype", "-len", "8", "_NET_WM_ICON")
                check("_NET_WM_ICON" in icon and "not found" not in icon, f"no window icon: {icon.strip()}")

                # A typed Z:\ path with blanks and letters beyond ASCII, and reload.
                screen.click(program.at(app.PATHBOX))
                screen.type(zpath(picture))
                screen.click(program.at(app.RELOAD))
                waitpreview(screen, program, size, (front, rear), int(size[0] * (48 / 97)) - 1)

                # Convert: done; again: yes, then no (a numbered name), then cancel.
                screen.click(program.at(app.CONVERT))
                answer(screen, "convert", "Return")
                check(os.path.exists(vox), "no model beside the picture")
                sameas_linux(args, picture, vox, 48)
                with open(vox, "wb") as f:
                    f.write(b"old")
                screen.click(program.at(app.CONVERT))
                answer(screen, "waring", "Return")  # yes, the default
                answer(screen, "convert", "Return")
                sameas_linux(args, picture, vox, 48)
                screen.click(program.at(app.CONVERT))
                answer(screen, "waring", "Tab", "Return")  # no
                answer(screen, "convert", "Return")
                numbered = os.path.join(folder, "日本 two views_1.vox")
                check(os.path.exists(numbered), "no numbered model after answering no")
                sameas_linux(args, picture, numbered, 48)
                before = sorted(os.listdir(folder))
                screen.click(program.at(app.CONVERT))
                # Cancel: the Escape key, as on Windows.
                answer(screen, "waring", "Escape")
                check(sorted(os.listdir(folder)) == before, "cancel wrote a file")
                check(not [n for n in os.listdir(folder) if n.startswith(".")], "a temporary file was left")

                # Each format the codec reads, typed and converted: the
                # libraries built for Windows decode as Linux's do (the lossy
                # ones bring the quantiser in too).
                for ext in ("jpg", "tif", "webp", "gif", "bmp"):
                    other = os.path.join(folder, f"日本 two views {ext}.{ext}")
                    subprocess.run(["convert", picture, "-quality", "80", other], check=True, timeout=60)
                    app.settext(screen, program, app.PATHBOX, zpath(other))
                    screen.click(program.at(app.CONVERT))
                    answer(screen, "convert", "Return")
                    sameas_linux(args, other, os.path.splitext(other)[0] + ".vox", 48)

                # A drop from a Linux program's tkdnd drag source onto the path box.
                with app.DragSource(screen) as source:
                    source.drag(dropped, program.at(app.PATHBOX))
                    waitpreview(screen, program, size, (front, rear), int(size[0] * (48 / 97)) - 1)
                screen.click(program.at(app.CONVERT))
                answer(screen, "convert", "Return")
                sameas_linux(args, dropped, droppedvox, 48)

                # Wine's open dialog, opening in the dropped file's folder: a
                # typed name and Return.
                second = os.path.join(japanese, "second pic é.png")
                app.writepng(second, app.twoviews(200, 100, rear, 100, front))
                # Its title is Wine's, in the locale's language: the one new window.
                shown = set(visible(screen))
                screen.click(program.at(app.FILEBUTTON))
                dialog = waitfor("the open dialog", lambda: [w for w in visible(screen) if w not in shown])[0]
                focus(screen, dialog, "open dialog")
                time.sleep(0.5)
                screen.type(os.path.basename(second))
                screen.key("Return")
                waitpreview(screen, program, (800, 400), (rear, front), int(800 * 0.5) - 1)
                screen.click(program.at(app.CONVERT))
                answer(screen, "convert", "Return")
                sameas_linux(args, second, os.path.join(japanese, "second pic é.vox"), 100)

                screen.run(args.wmclose, str(program.window))
                status = program.wait()
                check(status == 0, f"closing the window gave exit status {status}")
            except app.Failure:
                # What the screen showed, for whoever reads the failure.
                shot = os.path.join(tempfile.gettempdir(), "slabwright-wine-failure.png")
                subprocess.run(["import", "-window", "root", shot], env=screen.env, timeout=30)
                print(f"screen at the failure: {shot}; the program said: {program.stderr()[-2000:]}", file=sys.stderr)
                raise
            finally:
                program.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--wmclose", required=True)
    parser.add_argument("--icon", required=True, help="the icon file the build linked in")
    args = parser.parse_args()
    try:
        run(args)
    except (app.Failure, subprocess.SubprocessError) as e:
        print(f"wine_app: {e}", file=sys.stderr)
        return 1
    print("wine_app: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Drives the slabwright program the way a person does, on an X server of
its own: it types into the boxes, presses the buttons, drags files onto the
window and looks at the screen.

Usage: slabwright_app.py SCENARIO --program PATH --wmclose PATH
"""

import argparse
import os
import queue
import resource
import select
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SCREEN = (1400, 1000)
WINDOW = (1024, 800)
PINK = (255, 192, 203)
BLUE = (0, 0, 255)

# Where the widgets lie inside the window, and a point inside each to press.
PATHBOX = (30 + 20, 25 + 8)
RELOAD = (880 + 15, 20 + 10)
CONVERT = (540 + 20, 110 + 10)
WIDTH1BOX = (220 + 40, 220 + 8)
PREVIEW = (100, 300)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def waitfor(what, probe, timeout=20.0):
    """Polls probe until it gives a true value, which it returns."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(0.05)


def writepng(path, pixels):
    """Writes rows of (r, g, b, a) tuples as an 8-bit RGBA PNG."""
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
                + chunk(b"IEND", b""))


def twoviews(width, height, front, w1, rear):
    """A picture whose first w1 columns are front and the rest rear."""
    return [[front if x < w1 else rear for x in range(width)] for _ in range(height)]


class Screen:
    """An Xvfb of its own, on the first free display, and the X tools."""

    def __enter__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        # Xvfb writes its display number once it listens.
        with os.fdopen(read) as f:
            ready, _, _ = select.select([f], [], [], 30)
            number = f.readline().strip() if ready else ""
        if not number:
            self.server.kill()
            self.server.wait()
            raise Failure("Xvfb did not start within 30 s")
        self.env = dict(os.environ, DISPLAY=":" + number)
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()

    def run(self, *args, timeout=20, ok=(0,)):
        result = subprocess.run(args, env=self.env, capture_output=True, timeout=timeout)
        check(result.returncode in ok,
              f"{' '.join(args)} ended with {result.returncode}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return self.run("xdotool", *map(str, args))

    def findwindows(self, title):
        out = self.run("xdotool", "search", "--name", f"^{title}$", ok=(0, 1))
        return [int(w) for w in out.split()]

    def waitwindow(self, title, timeout=30.0):
        return waitfor(f'a window titled "{title}"', lambda: self.findwindows(title), timeout)[0]

    def geometry(self, window):
        """(x, y, width, height) of the window's inside on the screen."""
        info = {}
        for line in self.run("xwininfo", "-id", str(window)).splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

    def viewable(self, window):
        return "IsViewable" in self.run("xwininfo", "-id", str(window), ok=(0, 1))

    def moveto(self, at):
        # mousemove --sync waits for motion, which never comes when the
        # pointer stands there already.
        self.xdotool("mousemove", at[0], at[1])
        # getmouselocation also asks about the window under the pointer, and
        # fails when that window goes away meanwhile, as a closing box does.
        where = f"x:{at[0]} y:{at[1]} "
        waitfor(f"the pointer at {at}", lambda: self.run("xdotool", "getmouselocation", ok=(0, 1)).startswith(where),
                timeout=5)

    def press(self, at):
        """Moves the pointer to a screen point and presses the left button
        without releasing it."""
        self.moveto(at)
        self.xdotool("mousedown", 1)

    def release(self):
        self.xdotool("mouseup", 1)

    def click(self, at):
        self.press(at)
        self.release()

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)

    def key(self, *names):
        self.xdotool("key", "--delay", 50, *names)

    def screenshot(self):
        """The whole screen as a function (x, y) -> (r, g, b)."""
        # xwd can fail while a window changes under it; try again.
        for attempt in range(5):
            shot = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True, timeout=30)
            if shot.returncode == 0:
                break
            time.sleep(0.2)
        check(shot.returncode == 0, f"xwd failed: {shot.stderr.decode(errors='replace')}")
        xwd = shot.stdout
        data = subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=xwd, capture_output=True,
                              timeout=30, check=True).stdout
        width = SCREEN[0]
        check(len(data) == width * SCREEN[1] * 3, "the screenshot is not the size of the screen")

        def pixel(x, y):
            i = (y * width + x) * 3
            return tuple(data[i:i + 3])

        return pixel


class Program:
    """The program under test in its own process."""

    def __init__(self, screen, path, cwd, env=None):
        self.screen = screen
        self.process = subprocess.Popen([path], cwd=cwd, env=screen.env if env is None else env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def start(self):
        self.window = self.screen.waitwindow("Slabwright", timeout=60)
        waitfor("the window to be shown", lambda: self.screen.viewable(self.window))
        self.origin = self.screen.geometry(self.window)[:2]
        return self

    def at(self, point):
        """A point of the window's inside as a screen point."""
        return (self.origin[0] + point[0], self.origin[1] + point[1])

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=30):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"the program did not end within {timeout} s")
        return self.process.returncode

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait()


class Watched(Program):
    """The program, with each line that it writes on standard error kept
    (Program leaves standard error to the test's own); as another user or
    with a limit on the size of the files it writes, when asked."""

    def __init__(self, screen, path, cwd, user=None, filelimit=None):
        self.screen = screen
        command = [path]
        if user is not None:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", path]

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (filelimit, filelimit))

        # subprocess gives the child the default action for SIGXFSZ back,
        # which Python itself ignores.
        self.process = subprocess.Popen(command, cwd=cwd, env=screen.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        preexec_fn=limit if filelimit else None)
        self.said = []
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self.readerrors, daemon=True)
        self.reader.start()

    def readerrors(self):
        for raw in self.process.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            self.said.append(line)
            self.lines.put(line)

    def forget(self):
        while not self.lines.empty():
            self.lines.get_nowait()

    def stderr(self):
        """What it has said so far; all it said, once it has ended."""
        if not self.running():
            self.reader.join(10)
        return "\n".join(self.said)


def canvas(pixel, origin):
    """The preview canvas's own coordinates: its corner lies at the preview's
    place in the window."""
    x0, y0 = origin[0] + PREVIEW[0], origin[1] + PREVIEW[1]
    return lambda x, y: pixel(x0 + x, y0 + y)


def previewshown(screen, program, colour):
    """A screenshot once the preview shows colour near its corner."""
    pixel = screen.screenshot()
    return pixel if canvas(pixel, program.origin)(5, 5) == colour[:3] else None


def checkpreview(pixel, origin, size, colours, w1p):
    """The preview shows the picture at size, front colour left of the split
    line and rear colour right of it, no pink showing through, and the blue
    line two pixels wide ending at column w1p."""
    at = canvas(pixel, origin)
    front, rear = colours[0][:3], colours[1][:3]
    width, height = size
    # Column and row 0 lie under the canvas's focus ring.
    columns = range(1, width)
    line = [x for x in (w1p - 1, w1p) if x in columns]
    for y in (1, height // 2, height - 1):
        row = {x: at(x, y) for x in columns}
        check(PINK not in row.values(), f"pink shows through the preview on row {y}")
        blue = [x for x in columns if row[x] == BLUE]
        check(blue == line, f"split line on row {y} at columns {blue}, expected {line}")
        for x in columns:
            # Right by the line the picture's own split may lie either side.
            expected = front if x < w1p - 1 else rear if x > w1p + 2 else row[x]
            if x not in blue:
                check(row[x] == expected, f"preview pixel {x}, {y} is {row[x]}, expected {expected}")
    # The picture ends where the preview's size says.
    check(at(width - 1, height // 2) in (rear, BLUE) and at(width, height // 2) not in (front, rear),
          f"the preview is not {width} wide")
    check(at(width // 4, height - 1) in (front, rear) and at(width // 4, height) not in (front, rear),
          f"the preview is not {height} high")


def readvox(path):
    """The chunks of a .vox file as a dict id -> content, checking the
    frame: "VOX ", version 150, MAIN holding every other chunk."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"VOX " and struct.unpack("<I", data[4:8])[0] == 150, "no VOX 150 header")
    check(data[8:12] == b"MAIN", "first chunk is not MAIN")
    content, children = struct.unpack("<II", data[12:20])
    check(content == 0 and 20 + children == len(data), "MAIN does not hold the rest of the file")
    chunks, at = {}, 20
    while at < len(data):
        kind = data[at:at + 4].decode()
        size, childsize = struct.unpack("<II", data[at + 4:at + 12])
        chunks[kind] = data[at + 12:at + 12 + size]
        at += 12 + size + childsize
    return chunks


# The scenarios. Each gets a screen of its own and a scratch folder.

def start_close(args, screen, folder):
    """The window comes up titled Slabwright, 1024 x 800 inside, with the
    255 x 256 icon; closing it ends the program with status 0, whatever the
    boxes hold and without a question."""
    program = Program(screen, args.program, folder).start()
    try:
        # The search matched a pattern; the title itself must be exact.
        title = screen.run("xprop", "-id", str(program.window), "WM_NAME")
        check(title.strip().endswith('= "Slabwright"'), f"window title is {title.strip()}")
        geometry = screen.geometry(program.window)
        check(geometry[2:] == WINDOW, f"window inside is {geometry[2]} x {geometry[3]}, not 1024 x 800")
        icon = screen.run("xprop", "-id", str(program.window), "-notype", "-len", "8", "_NET_WM_ICON")
        # xprop shows the size either as numbers or as an icon heading.
        check("= 255, 256" in icon or "(255 x 256)" in icon, f"window icon is not 255 x 256: {icon.strip()}")

        screen.click(program.at(PATHBOX))
        screen.type("/nowhere/at/all.png")
        screen.run(args.wmclose, str(program.window))
        status = program.wait()
        check(status == 0, f"closing the window gave exit status {status}")
    finally:
        program.stop()


def no_display(args, screen, folder):
    """Without a display the program ends with status 1 and shows nothing."""
    env = {k: v for k, v in screen.env.items() if k != "DISPLAY"}
    program = Program(screen, args.program, folder, env=env)
    try:
        status = program.wait()
        check(status == 1, f"start without a display gave exit status {status}")
    finally:
        program.stop()


def preview_scenario(args, screen, folder):
    """A typed path and a press on reload show the picture scaled with the
    split line at half its width, before the button is even released; keys
    in the width1 box move the line to the width the box held before the
    key, and Enter to the width typed."""
    front, rear = (200, 40, 40, 255), (40, 150, 60, 255)
    # 97 x 40 scales to 799 x 329: the product falls just short of 800.
    picture = os.path.join(folder, "robot.png")
    writepng(picture, twoviews(97, 40, front, 48, rear))
    size = (799, 329)

    def w1p(w1):
        return int(size[0] * (w1 / 97)) - 1

    program = Program(screen, args.program, folder).start()
    try:
        screen.click(program.at(PATHBOX))
        screen.type(picture)
        # The press alone shows the preview, before the button is released;
        # reload sets width1 to half the width: 48.
        screen.press(program.at(RELOAD))
        pixel = waitfor("the preview", lambda: previewshown(screen, program, front))
        checkpreview(pixel, program.origin, size, (front, rear), w1p(48))
        screen.release()

        # Clear the box, then type 97: the line follows one key behind.
        screen.click(program.at(WIDTH1BOX))
        screen.key("End", "BackSpace", "BackSpace", "9", "7")
        waitfor("the line at 9", lambda: linestands(screen, program, w1p(9)))
        screen.key("Return")
        waitfor("the line at 97", lambda: linestands(screen, program, w1p(97)))
        at = canvas(screen.screenshot(), program.origin)
        blue = [x for x in range(1, size[0]) if at(x, size[1] // 2) == BLUE]
        check(blue == [w1p(97) - 1, w1p(97)], f"after Enter the line is at {blue}, expected at {w1p(97)}")

        screen.run(args.wmclose, str(program.window))
        check(program.wait() == 0, "closing the window did not end with status 0")
    finally:
        program.stop()


def linestands(screen, program, w1p):
    at = canvas(screen.screenshot(), program.origin)
    return at(w1p, 10) == BLUE and at(w1p - 1, 10) == BLUE and at(w1p - 2, 10) != BLUE


def convert(args, screen, folder):
    """A press on convert vox file writes the model beside the picture, with
    the picture's colours exact, and says done; a second press asks before
    overwriting, and no writes the next free name."""
    colours = [(17, 34, 51, 255), (250, 128, 7, 255), (1, 2, 3, 255), (99, 199, 249, 255)]
    picture = os.path.join(folder, "robot.png")
    writepng(picture, [[colours[0], colours[1], colours[2], colours[3]],
                       [colours[1], colours[0], colours[3], colours[2]]])
    vox = os.path.join(folder, "robot.vox")

    program = Program(screen, args.program, folder).start()
    try:
        screen.click(program.at(PATHBOX))
        screen.type(picture)
        # reload puts half the width, 2, into the width1 box.
        screen.click(program.at(RELOAD))
        waitfor("the preview", lambda: previewshown(screen, program, colours[0]))

        screen.press(program.at(CONVERT))
        done = screen.waitwindow("convert")
        screen.release()
        check(os.path.exists(vox), "no robot.vox beside the picture")
        chunks = readvox(vox)
        # Front 2 x 2 and rear 2 x 2, three layers each.
        (count,) = struct.unpack("<I", chunks["XYZI"][:4])
        check(count == 24, f"{count} voxels, expected 24")
        palette = [tuple(chunks["RGBA"][i:i + 4]) for i in range(0, 1024, 4)]
        for c in colours:
            check(c in palette, f"colour {c} is not in the palette")
        dismiss(screen, done, "Return")
        check(program.running(), "the program ended after the message")
        first = os.stat(vox).st_mtime_ns

        screen.press(program.at(CONVERT))
        question = screen.waitwindow("waring")
        screen.release()
        # The default answer is yes; Tab moves to no.
        dismiss(screen, question, "Tab", "Return")
        done = screen.waitwindow("convert")
        second = os.path.join(folder, "robot_1.vox")
        check(os.path.exists(second), "no robot_1.vox after answering no")
        check(os.stat(vox).st_mtime_ns == first, "robot.vox was written again after answering no")
        with open(vox, "rb") as a, open(second, "rb") as b:
            check(a.read() == b.read(), "the same picture gave a different model")
        dismiss(screen, done, "Return")

        screen.run(args.wmclose, str(program.window))
        check(program.wait() == 0, "closing the window did not end with status 0")
    finally:
        program.stop()


def dismiss(screen, window, *keys):
    """Answers a message box from the keyboard and waits until it is gone."""
    screen.xdotool("windowfocus", "--sync", window)
    screen.key(*keys)
    waitfor("the message box to close", lambda: not screen.viewable(window), timeout=10)


DRAGSOURCE = r"""
package require tkdnd
wm title . dragsource
wm geometry . 160x80+1200+40
label .l -text drag -width 20 -height 4 -bg yellow
pack .l -fill both -expand 1
tkdnd::drag_source register .l DND_Files
bind .l <<DragInitCmd>> {list copy DND_Files [list [lindex $argv 0]]}
"""


def drag(screen, source, target):
    """A drag as a hand makes it: press, several moves, a pause, release."""
    screen.press(source)
    steps = 8
    for i in range(1, steps + 1):
        x = source[0] + (target[0] - source[0]) * i // steps
        y = source[1] + (target[1] - source[1]) * i // steps
        screen.moveto((x, y))
        time.sleep(0.15)
    screen.moveto((target[0] + 2, target[1] + 2))
    time.sleep(0.5)
    screen.release()


def drop(args, screen, folder):
    """A file dragged from another program onto the path box, and then
    another onto the preview, each shows as the preview with its split line
    at half its width."""
    first = os.path.join(folder, "first.png")
    second = os.path.join(folder, "second.png")
    front, rear = (10, 20, 230, 255), (230, 220, 10, 255)
    writepng(first, twoviews(100, 100, front, 50, rear))
    writepng(second, twoviews(200, 100, rear, 100, front))

    program = Program(screen, args.program, folder).start()
    sources = []
    try:
        def dragsource(path):
            script = os.path.join(folder, "dragsource.tcl")
            with open(script, "w") as f:
                f.write(DRAGSOURCE)
            source = subprocess.Popen(["wish8.6", script, path], env=screen.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            sources.append(source)
            window = screen.waitwindow("dragsource")
            waitfor("the drag source to be shown", lambda: screen.viewable(window))
            x, y, w, h = screen.geometry(window)
            return source, (x + w // 2, y + h // 2)

        source, at = dragsource(first)
        drag(screen, at, program.at(PATHBOX))
        pixel = waitfor("the dropped picture's preview", lambda: previewshown(screen, program, front))
        checkpreview(pixel, program.origin, (400, 400), (front, rear), int(400 * 0.5) - 1)
        source.terminate()
        source.wait(10)

        source, at = dragsource(second)
        drag(screen, at, program.at((PREVIEW[0] + 200, PREVIEW[1] + 200)))
        pixel = waitfor("the second picture's preview", lambda: previewshown(screen, program, rear))
        checkpreview(pixel, program.origin, (800, 400), (rear, front), int(800 * 0.5) - 1)

        screen.run(args.wmclose, str(program.window))
        check(program.wait() == 0, "closing the window did not end with status 0")
    finally:
        for s in sources:
            if s.poll() is None:
                s.kill()
                s.wait()
        program.stop()


SCENARIOS = {
    "start_close": start_close,
    "no_display": no_display,
    "preview": preview_scenario,
    "convert": convert,
    "drop": drop,
}


def runscenario(scenarios, prepare=None):
    """Runs the scenario the command line names, on a screen of its own with
    a scratch folder, prepare(screen) first if given; gives the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=scenarios)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wmclose", required=True)
    args = parser.parse_args()
    try:
        with Screen() as screen, tempfile.TemporaryDirectory() as folder:
            if prepare:
                prepare(screen)
            scenarios[args.scenario](args, screen, folder)
    except (Failure, subprocess.SubprocessError) as e:
        print(f"{args.scenario}: {e}", file=sys.stderr)
        return 1
    print(f"{args.scenario}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(runscenario(SCENARIOS))

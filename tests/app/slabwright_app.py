"""What every whole-program test drives the slabwright program with, the
way a person does, on an X server of its own: a screen that types, presses
and looks, the program under test, a drag source in another program, and
the runner that gives each scenario its screen and scratch folder.

A script names its scenarios and ends with sys.exit(runscenario(SCENARIOS));
it is then run as SCRIPT SCENARIO --program PATH --wmclose PATH.
"""

import argparse
import os
import queue
import resource
import select
import shutil
import socket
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
FILEBUTTON = (770 + 20, 20 + 10)
RELOAD = (880 + 15, 20 + 10)
D1BOX = (100 + 15, 120 + 8)
D2BOX = (230 + 15, 120 + 8)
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

    def waitshown(self, title, timeout=30.0):
        """The window titled so, once it is shown."""
        window = self.waitwindow(title, timeout)
        waitfor(f'the window "{title}" to be shown', lambda: self.viewable(window))
        return window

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
        # "--" so that a text starting with "-" is typed, not taken as an option.
        self.xdotool("type", "--delay", 12, "--", text)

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


class Window:
    """What every driver asks of a program's process (self.process) and of
    its window's inside (self.origin, its top left on the screen)."""

    def at(self, point):
        """A point of the window's inside as a screen point."""
        return (self.origin[0] + point[0], self.origin[1] + point[1])

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s") from None


class Program(Window):
    """The program under test in a process of its own on the screen, with
    each line that it writes on standard error kept; as another user or
    with a limit on the size of the files it writes, when asked.

    As a context manager it gives the program once its window is shown. A
    body that ends normally closes the window as a window manager's close
    button does and expects exit status 0; one that raises kills the
    program. Either way what the program said is printed after it ends."""

    def __init__(self, screen, args, cwd, user=None, filelimit=None):
        self.screen, self.wmclose = screen, args.wmclose
        self.command = [args.program]
        if user is not None:
            self.command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", args.program]
        self.cwd, self.filelimit = cwd, filelimit
        self.said = []
        self.lines = queue.Queue()

    def __enter__(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.filelimit, self.filelimit))

        # subprocess gives the child the default action for SIGXFSZ back,
        # which Python itself ignores.
        self.process = subprocess.Popen(self.command, cwd=self.cwd, env=self.screen.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        preexec_fn=limit if self.filelimit else None)
        self.reader = threading.Thread(target=self.readerrors, daemon=True)
        self.reader.start()
        try:
            self.window = self.screen.waitwindow("Slabwright", timeout=60)
            waitfor("the window to be shown", lambda: self.screen.viewable(self.window))
            self.origin = self.screen.geometry(self.window)[:2]
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, kind, value, trace):
        try:
            if kind is None:
                self.screen.run(self.wmclose, str(self.window))
                status = self.wait()
                check(status == 0, f"closing the window gave exit status {status}")
        finally:
            if self.running():
                self.process.kill()
            self.process.wait()
            self.reader.join(10)
            for line in self.said:
                print(f"  stderr: {line}")

    def readerrors(self):
        for raw in self.process.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            self.said.append(line)
            self.lines.put(line)

    def forget(self):
        """Drops the lines said so far from self.lines."""
        while not self.lines.empty():
            self.lines.get_nowait()

    def stderr(self):
        """What it has said so far; all it said, once it has ended."""
        if not self.running():
            self.reader.join(10)
        return "\n".join(self.said)


def settext(screen, program, box, text):
    """Replaces what a box holds by text, as typed."""
    screen.click(program.at(box))
    screen.key("ctrl+slash", "BackSpace")
    if text:
        screen.type(text)


def dismiss(screen, window, *keys):
    """Answers a message box from the keyboard and waits until it is gone."""
    screen.xdotool("windowfocus", "--sync", window)
    screen.key(*keys)
    waitfor("the message box to close", lambda: not screen.viewable(window), timeout=10)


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


# Another program that files are dragged from: it offers the text of its
# name file as the one file of a DND_Files drag, and writes into its state
# file, each time it changes, whether the target under the pointer takes
# the drop.
DRAGSOURCE = r"""
package require tkdnd
lassign $argv namefile statefile
wm title . dragsource
wm geometry . 160x80+1200+40
label .l -text drag -width 20 -height 4 -bg yellow
pack .l -fill both -expand 1
tkdnd::drag_source register .l DND_Files
proc dragged {} {
    set f [open $::namefile]
    fconfigure $f -encoding utf-8
    set name [read $f]
    close $f
    list copy DND_Files [list $name]
}
bind .l <<DragInitCmd>> dragged
proc accepts {args} {
    set f [open $::statefile w]
    puts -nonewline $f $::tkdnd::xdnd::_dodragdrop_drop_target_accepts_drop
    close $f
}
trace add variable ::tkdnd::xdnd::_dodragdrop_drop_target_accepts_drop write accepts
# tkdnd 2.6 leaves its 10 s wait for the target's answer armed after the
# answer came; when it runs out it cuts short whatever drag runs then.
bind .l <<DragEndCmd>> {
    foreach id [after info] {
        if {[string match *_HandleXdndFinished* [lindex [after info $id] 0]]} {after cancel $id}
    }
}
"""


class DragSource:
    """The drag source on the screen, as a context manager; its files lie in
    a folder of its own, outside anything a test looks at."""

    def __init__(self, screen):
        self.screen = screen

    def __enter__(self):
        self.folder = tempfile.mkdtemp()
        script, self.namefile, self.statefile = (os.path.join(self.folder, n) for n in ("dragsource.tcl", "name",
                                                                                         "state"))
        with open(script, "w") as f:
            f.write(DRAGSOURCE)
        self.process = subprocess.Popen(["wish8.6", script, self.namefile, self.statefile], env=self.screen.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            x, y, w, h = self.screen.geometry(self.screen.waitshown("dragsource"))
        except BaseException:
            self.__exit__()
            raise
        self.at = (x + w // 2, y + h // 2)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder)

    def accepted(self):
        try:
            with open(self.statefile) as f:
                return f.read() == "1"
        except FileNotFoundError:
            return False

    def drag(self, name, target):
        """Drags name from the source to a screen point the way a hand does:
        press, a few moves, and the release once the program has said it
        takes the drop there, as a hand waits for the cursor."""
        with open(self.namefile, "w", encoding="utf-8") as f:
            f.write(name)
        source, screen = self.at, self.screen
        screen.press(source)
        for i in range(1, 5):
            screen.moveto((source[0] + (target[0] - source[0]) * i // 4, source[1] + (target[1] - source[1]) * i // 4))
            time.sleep(0.05)
        screen.moveto((target[0] + 2, target[1] + 2))
        if os.path.exists(self.statefile):
            os.remove(self.statefile)
        waitfor("the program to take the drag", self.accepted, timeout=10)
        screen.release()


def bindkeys(screen, letters):
    """Gives each letter a key of its own in the X server's keyboard map.
    xdotool types a letter the map lacks by binding a spare key for that one
    keystroke and unbinding it at once; a program that is slow to read the
    new map reads it unbound and loses the letter. The map stays only while
    some other client is connected: with the last one gone the server resets.
    Speaks the X protocol itself, since no tool at hand sets the map."""
    x = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    x.connect("/tmp/.X11-unix/X" + screen.env["DISPLAY"].lstrip(":"))

    def read(n):
        data = b""
        while len(data) < n:
            part = x.recv(n - len(data))
            check(part, "the X server closed the connection")
            data += part
        return data

    def reply():
        while True:
            packet = read(32)
            check(packet[0] != 0, f"the X server answered with error {packet[1]}")
            if packet[0] == 1:
                return packet, read(struct.unpack("<I", packet[4:8])[0] * 4)
            # Else an event: the notices of the changed map come to us too.

    with x:
        x.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = read(8)
        setup = read(struct.unpack("<H", head[6:8])[0] * 4)
        check(head[0] == 1, "the X server refused the connection")
        low, high = setup[26], setup[27]
        # GetKeyboardMapping, ChangeKeyboardMapping, and GetInputFocus as a
        # round trip after which the server has changed the map.
        x.sendall(struct.pack("<BxHBBxx", 101, 2, low, high - low + 1))
        packet, data = reply()
        perkey = packet[1]
        syms = struct.unpack(f"<{len(data) // 4}I", data)
        free = [low + k for k in range(high - low + 1) if not any(syms[k * perkey:(k + 1) * perkey])]
        check(len(free) >= len(letters), f"{len(free)} free keys for {len(letters)} letters")
        for key, c in zip(free, letters):
            # Latin-1 letters have keysyms of their own number; the others
            # are Unicode keysyms.
            sym = ord(c) if 0xA0 <= ord(c) <= 0xFF else 0x01000000 | ord(c)
            x.sendall(struct.pack("<BBHBBxxII", 100, 1, 4, key, 2, sym, sym))
        x.sendall(struct.pack("<BxH", 43, 1))
        reply()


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

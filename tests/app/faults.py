#!/usr/bin/env python3
"""Faults at the write and pictures at the limits, driven through the whole
program the way a person drives it: typed paths and counts, reload, convert
and the answers to its questions.

Usage: faults.py SCENARIO --program PATH --wmclose PATH
"""

import ctypes
import os
import stat
import struct
import subprocess
import sys
import zlib

from slabwright_app import (CONVERT, D1BOX, D2BOX, PATHBOX, RELOAD, WIDTH1BOX, Program, canvas, check, checkpreview,
                            dismiss, previewshown, readvox, runscenario, settext, twoviews, waitfor, writepng)

FRONT = (200, 40, 40, 255)
REAR = (40, 150, 60, 255)
OLD = b"an old model, to be kept byte for byte"
NOBODY = 65534
# Large enough for the small models, too small for the big one.
FILELIMIT = 1 << 20


def shown(screen, title):
    return any(screen.viewable(w) for w in screen.findwindows(title))


def failed(screen, program, handler):
    """The next line that says the handler failed, once it comes; a "done"
    box or the program's end instead is a failure of the test."""
    prefix = f"slabwright: {handler}: "

    def probe():
        check(program.running(), f"the program ended with status {program.process.poll()} (negative: by that signal)")
        check(not shown(screen, "convert"), "the conversion said done")
        while not program.lines.empty():
            line = program.lines.get_nowait()
            if line.startswith(prefix):
                return line
        return None

    return waitfor(f"a line from {handler} on standard error", probe)


def nobox(screen):
    for title in ("convert", "error", "waring"):
        check(not shown(screen, title), f'a message box "{title}" is shown')


def reload(screen, program, path):
    settext(screen, program, PATHBOX, path)
    program.forget()
    screen.click(program.at(RELOAD))


def pressconvert(screen, program, overwrite=False):
    """Presses convert vox file and, when something exists under the name
    of the model, answers the question with yes, its default."""
    program.forget()
    screen.press(program.at(CONVERT))
    question = screen.waitwindow("waring") if overwrite else None
    screen.release()
    if question:
        dismiss(screen, question, "Return")


def convertdone(screen, program, overwrite=False):
    pressconvert(screen, program, overwrite)
    dismiss(screen, screen.waitwindow("convert"), "Return")


def convertfails(screen, program, cause, overwrite=False):
    pressconvert(screen, program, overwrite)
    line = failed(screen, program, "convertvox")
    check(cause in line, f'the conversion failed with "{line}", expected it to say "{cause}"')
    nobox(screen)
    return line


def contents(folder):
    """Every name under folder with its bytes, or None for anything but a
    regular file."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            found[os.path.relpath(path, folder)] = None
            if stat.S_ISREG(os.lstat(path).st_mode):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = f.read()
    return found


def modelsize(path):
    chunks = readvox(path)
    return struct.unpack("<III", chunks["SIZE"]) + struct.unpack("<I", chunks["XYZI"][:4])


# ---- Faults at the write --------------------------------------------------

def privatemounts(scratch):
    """True when this process may mount file systems of its own, which then
    vanish with it even when it is killed."""
    if os.geteuid() != 0:
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
        return False
    if subprocess.run(["mount", "--make-rprivate", "/"], capture_output=True).returncode != 0:
        return False
    os.makedirs(scratch)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", scratch],
                             capture_output=True).returncode == 0
    subprocess.run(["umount", scratch], capture_output=True)
    return mounted


def faults_write(args, screen, folder):
    """A read-only folder with and without an old model, a folder and a
    FIFO named like the model, a full disk and a limit on the size of files: each
    conversion fails with one line on standard error naming the cause and
    no message box, leaves the folder as it was, byte for byte and without
    a temporary file, and the window converts into a good folder afterwards."""
    small = twoviews(4, 2, FRONT, 2, REAR)
    # Opaque 64 x 64: with 100 layers a side, 409600 voxels, 1.6 MB.
    big = twoviews(64, 64, FRONT, 32, REAR)
    # Root passes every permission test: a folder it may not write into is a
    # read-only mount, or else the program runs as an unprivileged user.
    # Anyone else simply takes the right to write away.
    mounting = privatemounts(os.path.join(folder, "probe"))
    asuser = not mounting and os.geteuid() == 0
    readonly = "Read-only file system" if mounting else "Permission denied"
    mounts, chmodded = [], []

    def make(name, pixels, old=None, locked=False, size=None):
        """A folder holding robot.png and, as old says, a file or a folder
        robot.vox, or a FIFO; on a file system of its own when locked or sized."""
        path = os.path.join(folder, name)
        os.makedirs(path)
        if locked and mounting or size:
            subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size or '64k'},mode=0755", "tmpfs", path],
                           check=True)
            mounts.append(path)
        writepng(os.path.join(path, "robot.png"), pixels)
        if old == "folder":
            os.makedirs(os.path.join(path, "robot.vox"))
            with open(os.path.join(path, "robot.vox", "inside"), "wb") as f:
                f.write(OLD)
        elif old == "fifo":
            os.mkfifo(os.path.join(path, "robot.vox"))
        elif old:
            with open(os.path.join(path, "robot.vox"), "wb") as f:
                f.write(old)
        if locked and mounting:
            subprocess.run(["mount", "-o", "remount,ro", path], check=True)
        elif locked:
            # A model we may write is replaced in place, even in a folder we
            # may not write to: the old one is locked as well.
            if old and os.path.isfile(os.path.join(path, "robot.vox")):
                os.chmod(os.path.join(path, "robot.vox"), 0o444)
            os.chmod(path, 0o555)
            chmodded.append(path)
        elif asuser:
            subprocess.run(["chown", "-R", f"{NOBODY}:{NOBODY}", path], check=True)

    try:
        if asuser:
            os.chmod(folder, 0o755)
        make("good", small)
        make("ro", small, locked=True)
        make("roold", small, OLD, locked=True)
        make("named", small, "folder")
        make("fifo", small, "fifo")
        make("limit", big, OLD)
        cases = [("ro", readonly), ("roold", readonly), ("named", "it is a folder"),
                 ("fifo", "not a regular file"), ("limit", "File too large")]
        # A full disk needs a file system of its own.
        if mounting:
            make("full", big, OLD, size="256k")
            cases.append(("full", "No space left on device"))
        print(f"read-only folders by {'a read-only mount' if mounting else 'user 65534' if asuser else 'mode 0555'};"
              f" full disk {'on a small tmpfs' if mounting else 'not tried'}")

        with Program(screen, args, folder, user=NOBODY if asuser else None, filelimit=FILELIMIT) as program:
            settext(screen, program, D1BOX, "100")
            settext(screen, program, D2BOX, "100")
            for name, cause in cases:
                before = contents(folder)
                reload(screen, program, f"{name}/robot.png")
                line = convertfails(screen, program, cause, overwrite=f"{name}/robot.vox" in before)
                check(f"{name}/robot.vox" in line, f'"{line}" does not name {name}/robot.vox')
                check(contents(folder) == before, f"converting into {name} changed the folder")

            # The window still answers: a good folder takes the model.
            reload(screen, program, "good/robot.png")
            convertdone(screen, program)
            check(modelsize(os.path.join(folder, "good", "robot.vox")) == (2, 200, 2, 800),
                  "the model in the good folder is not the small picture's")
    finally:
        for path in reversed(mounts):
            subprocess.run(["umount", path], capture_output=True)
        for path in chmodded:
            os.chmod(path, 0o755)


# ---- Pictures and counts at the limits -------------------------------------

def cut(data):
    return data[:len(data) // 2]


def flipped(start, end):
    return lambda data: data[:start] + bytes(b ^ 0xff for b in data[start:end]) + data[end:]


def cutinside(marker, offset):
    return lambda data: data[:data.find(marker) + offset]


def put(offset, value, after=b""):
    """Puts value at offset, counted from the first occurrence of after."""
    def damage(data):
        at = data.find(after) + offset
        return data[:at] + value + data[at + len(value):]
    return damage


def pngchunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def faults_limits(args, screen, folder):
    """Damaged pictures of every format, a header that claims 100000 x
    100000, an empty file, a folder, a FIFO and /dev/zero: reload and
    convert each fail with a line naming the cause, the preview stays and
    nothing is written. 510 x 255 fills the preview, 511 and 256 bring their
    message and leave it. Counts at the edges of 64 bits fail or convert as
    the layer rules say."""
    def at(name):
        return os.path.join(folder, name)

    writepng(at("wide.png"), twoviews(510, 255, FRONT, 255, REAR))
    writepng(at("toowide.png"), twoviews(511, 255, REAR, 255, FRONT))
    writepng(at("toohigh.png"), twoviews(510, 256, REAR, 255, FRONT))
    writepng(at("small.png"), twoviews(4, 2, FRONT, 2, REAR))
    writepng(at("sound.png"), twoviews(40, 20, REAR, 20, FRONT))
    for ext in ("jpg", "gif", "bmp", "ico"):
        subprocess.run(["convert", at("sound.png"), at(f"sound.{ext}")], check=True, capture_output=True)
    header = struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
    with open(at("huge.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + pngchunk(b"IHDR", header) + pngchunk(b"IDAT", zlib.compress(b"\0" * 100))
                + pngchunk(b"IEND", b""))
    open(at("empty.png"), "wb").close()
    os.mkdir(at("folder.png"))
    os.mkfifo(at("pipe.png"))

    # Each failure names its own reason, not one that the pictures before it
    # left behind.
    damaged = [("short.png", cut, "ends early"), ("bits.png", flipped(50, 52), "IDAT: invalid code lengths"),
               ("short.gif", cut, "ends early"), ("bad.gif", lambda data: flipped(len(data) - 12, len(data) - 2)(data), "Image is defective"),
               ("short.bmp", cut, "cut short"), ("bad.bmp", put(10, (10**6).to_bytes(4, "little")), "past the end"),
               ("short.jpg", cutinside(b"\xff\xc4", 5), "JPEG picture: the data ends early"),
               ("bad.jpg", put(5, b"\0\0", after=b"\xff\xc0"), "Empty JPEG image"),
               ("short.ico", cut, "outside the file"), ("bad.ico", flipped(8, 40), "outside the file")]
    for name, damage, _ in damaged:
        with open(at("sound" + os.path.splitext(name)[1]), "rb") as f:
            data = damage(f.read())
        with open(at(name), "wb") as f:
            f.write(data)
    refused = [(name, cause) for name, _, cause in damaged] + [
        ("empty.png", "empty"), ("missing.png", "No such file"),
        ("folder.png", "Is a directory"), ("pipe.png", "not a regular file"), ("/dev/zero", "not a regular file")]

    with Program(screen, args, folder) as program:
        def previewstays():
            preview = canvas(screen.screenshot(), program.origin)
            check(preview(5, 5) == FRONT[:3] and preview(795, 395) == REAR[:3] and preview(805, 200) not in
                  (FRONT[:3], REAR[:3]), "the preview of wide.png is gone")

        # 510 x 255: both ratios equal, so the preview is 800 x 400.
        reload(screen, program, "wide.png")
        pixel = waitfor("the preview", lambda: previewshown(screen, program, FRONT))
        checkpreview(pixel, program.origin, (800, 400), (FRONT, REAR), 399)

        # The preview reads the size from the header, so a picture beyond the
        # codec's pixel limit gets the size message too; the conversion
        # keeps the limit.
        for name in ("toowide.png", "toohigh.png", "huge.png"):
            reload(screen, program, name)
            dismiss(screen, screen.waitwindow("error"), "Return")
            previewstays()
        convertfails(screen, program, "larger than the limit")
        check(not os.path.lexists(at("huge.vox")), "huge.vox exists")

        for name, cause in refused:
            reload(screen, program, name)
            line = failed(screen, program, "reloadfunc1")
            check(name in line and cause in line, f'reloading {name} failed with "{line}", expected "{cause}"')
            previewstays()
            convertfails(screen, program, cause)
            vox = os.path.splitext(name)[0] + ".vox"
            check(not os.path.lexists(at(vox)), f"{vox} exists")

        # Convert does not apply the preview's limits.
        reload(screen, program, "toowide.png")
        dismiss(screen, screen.waitwindow("error"), "Return")
        convertdone(screen, program)
        check(modelsize(at("toowide.vox")) == (255, 6, 255, 255 * 255 * 6), "toowide.vox is not the whole model")

        # Counts: layers below d1 are front layers, of d1 + d2 in all.
        reload(screen, program, "small.png")
        i64max, i64min, beyond = "9223372036854775807", "-9223372036854775808", "99999999999999999999"
        counts = [("3", "3", None, (2, 6, 2, 24)), ("-2", "3", None, (2, 1, 2, 4)), ("3", "-1", None, (2, 2, 2, 8)),
                  ("0", "0", "no layer", None), (i64min, i64max, "no layer", None),
                  (i64max, "3", "more than the 256", None), (i64max, i64max, "more than the 256", None),
                  (beyond, "3", "beyond 64 bits", None), ("3", "-" + beyond, "beyond 64 bits", None)]
        for d1, d2, cause, size in counts:
            settext(screen, program, D1BOX, d1)
            settext(screen, program, D2BOX, d2)
            if cause:
                convertfails(screen, program, cause)
                check(not os.path.lexists(at("small.vox")), f"d1 {d1} and d2 {d2} left small.vox")
            else:
                convertdone(screen, program)
                got = modelsize(at("small.vox"))
                check(got == size, f"d1 {d1} and d2 {d2} gave sizes and voxels {got}, expected {size}")
                os.remove(at("small.vox"))

        # A front width of 64 bits or more is over 255; one counting back
        # 2^63 columns leaves the front view empty.
        settext(screen, program, D1BOX, "3")
        settext(screen, program, D2BOX, "3")
        for w1 in (i64max, beyond):
            settext(screen, program, WIDTH1BOX, w1)
            pressconvert(screen, program)
            dismiss(screen, screen.waitwindow("error"), "Return")
        settext(screen, program, WIDTH1BOX, i64min)
        convertfails(screen, program, "the front view has no columns")
        check(not os.path.lexists(at("small.vox")), "an empty front view left small.vox")


SCENARIOS = {
    "faults_write": faults_write,
    "faults_limits": faults_limits,
}


if __name__ == "__main__":
    sys.exit(runscenario(SCENARIOS))

#!/usr/bin/env python3
"""Picture and folder names full of blanks, quotes, Tcl and shell syntax and
letters beyond ASCII, given to the real program the three ways a person
gives a picture: typed into the path box, dropped from another program, and
chosen in the "..." dialog. Each must show as the preview and convert into
the .vox file beside it, and nothing in a name may run: after the run the
only new files anywhere in the scratch tree, the program's folder and the
folder outside both are the .vox files.

Usage: hostile.py {typed,dropped,chosen} --program PATH --wmclose PATH
"""

import contextlib
import os
import stat
import struct
import sys
import urllib.parse

from slabwright_app import (CONVERT, FILEBUTTON, PATHBOX, PREVIEW, RELOAD, DragSource, Failure, Program, bindkeys,
                            canvas, check, dismiss, readvox, runscenario, settext, twoviews, waitfor, writepng)

# Names under the scratch folder; "OUT" stands for the folder outside it,
# so that a payload spread over folders would touch a file there. The one
# in "-dash dir" is also where the dialog must open next.
NAMES = [
    " blank  name .png",
    "it's \"quoted\".png",
    "[exec touch CANARY].png",
    "$(touch CANARY) `touch CANARY`.png",
    ";touch CANARY;&|<>.png",
    "{*}{list a} {unbalanced.png",
    "unbalanced} ]close [open.png",
    "$env(HOME) ${x} 100% %D %W.png",
    "back\\slash\\n\\.png",
    "-dash.png",
    "café straße Жук 日本.png",
    "smile 🙂.png",
    "dir [x] {y} $z/~tilde/-dash dir/inner.png",
    "--/-.png",
    "~$lock.png",
    "glob *?.png",
    "[exec touch OUT/CANARY] $(touch OUT/CANARY) ;touch OUT/CANARY;/p.png",
]
DASHDIR = "dir [x] {y} $z/~tilde/-dash dir"
CWD = "cwd {x} [y]"


class Case:
    """One picture: where it lies, what reaches the program, and the colours
    that tell its preview and model from the others'."""

    def __init__(self, index, picture, given):
        self.picture = picture
        self.given = given
        self.detour = None
        self.front = (10 + 8 * index, 100, 50, 255)
        self.rear = (200, 10 + 8 * index, 150, 255)
        folder, name = os.path.split(picture)
        self.vox = os.path.join(folder, name[:name.rindex(".")] + ".vox")

    def write(self):
        os.makedirs(os.path.dirname(self.picture), exist_ok=True)
        writepng(self.picture, twoviews(4, 2, self.front, 2, self.rear))


def snapshot(*roots):
    """Every name under the roots; files with their size and time."""
    entries = {}
    for root in roots:
        entries[root] = "dir"
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(folder, name)
                st = os.lstat(path)
                entries[path] = "dir" if stat.S_ISDIR(st.st_mode) else (st.st_size, st.st_mtime_ns)
    return entries


def checksnapshot(before, after, expected):
    new = set(after) - set(before)
    check(new == set(expected), f"new files {sorted(new - set(expected))}, missing {sorted(set(expected) - new)}")
    gone = set(before) - set(after)
    check(not gone, f"files vanished: {sorted(gone)}")
    changed = [p for p in before if before[p] != "dir" and after[p] != before[p]]
    check(not changed, f"files changed: {changed}")


def shown(screen, program, case):
    """The preview shows the case's picture: front colour in the corner,
    rear colour right of the split line."""
    at = canvas(screen.screenshot(), program.origin)
    return at(5, 5) == case.front[:3] and at(600, 200) == case.rear[:3]


def checkvox(case):
    """The model of a 4 x 2 picture split at 2 with three layers a side:
    12 voxels of each colour."""
    check(os.path.exists(case.vox), f"no {case.vox!r} beside the picture")
    chunks = readvox(case.vox)
    (count,) = struct.unpack("<I", chunks["XYZI"][:4])
    check(count == 24, f"{case.vox!r}: {count} voxels, expected 24")
    palette = [tuple(chunks["RGBA"][i:i + 4]) for i in range(0, 1024, 4)]
    colours = [palette[chunks["XYZI"][4 + 4 * i + 3] - 1] for i in range(count)]
    for c in (case.front, case.rear):
        check(colours.count(c) == 12, f"{case.vox!r}: {colours.count(c)} voxels of {c}, expected 12")


@contextlib.contextmanager
def naming(case):
    """Failures name the picture and what the program was given."""
    try:
        yield
    except Failure as e:
        raise Failure(f"{case.picture!r} given as {case.given!r}: {e}") from None


def convertnow(screen, program, case):
    """The preview shows, then convert writes the model and says done."""
    waitfor("the preview", lambda: shown(screen, program, case), timeout=15)
    check(not os.path.exists(case.vox), "the model is there before convert")
    screen.press(program.at(CONVERT))
    done = screen.waitwindow("convert")
    screen.release()
    checkvox(case)
    dismiss(screen, done, "Return")
    waitfor("the done box to go", lambda: not screen.findwindows("convert"), timeout=10)


def typed(screen, program, index, case, source):
    screen.xdotool("windowfocus", "--sync", program.window)
    # The box still holds the last name.
    settext(screen, program, PATHBOX, case.given)
    screen.click(program.at(RELOAD))
    convertnow(screen, program, case)


def opendialog(screen, program):
    screen.xdotool("windowfocus", "--sync", program.window)
    screen.press(program.at(FILEBUTTON))
    dialog = waitfor("the file dialog", lambda: [w for w in screen.findwindows("Open") if screen.viewable(w)])[0]
    screen.release()
    # The name box has the dialog's focus.
    screen.xdotool("windowfocus", "--sync", dialog)
    return dialog


def chosen(screen, program, index, case, source):
    if case.detour:
        # Wander off to another folder and cancel: the dialog remembers that
        # folder, but the program opens it where the last picture came from.
        dialog = opendialog(screen, program)
        screen.type(case.detour)
        screen.key("Return", "Escape")
        waitfor("the cancelled dialog to close", lambda: not screen.viewable(dialog), timeout=10)
    dialog = opendialog(screen, program)
    screen.type(case.given)
    screen.key("Return")
    waitfor("the file dialog to close", lambda: not screen.viewable(dialog), timeout=10)
    convertnow(screen, program, case)


def dropped(screen, program, index, case, source):
    # On the path box and on the preview in turn.
    source.drag(case.given, program.at(PATHBOX if index % 2 == 0 else (PREVIEW[0] + 300, PREVIEW[1] + 150)))
    convertnow(screen, program, case)


# A file manager's drag: the file's URI, its bytes beyond the unreserved
# and sub-delimiter letters percent-encoded, as GLib writes it.
def fileuri(path, encoded=True):
    if not encoded:
        return "file://" + path
    return "file://" + urllib.parse.quote(path.encode(), safe="/!$&'()*+,;=:@~")


def makecases(route, scratch, outside, cwd):
    full = [os.path.join(scratch, n.replace("OUT", outside)) for n in NAMES]
    if route == "dropped":
        cases = [Case(i, p, fileuri(p)) for i, p in enumerate(full)]
        # Letters no one can type, and sources that send the name's letters
        # as they are, unencoded.
        cases.append(Case(len(cases), os.path.join(scratch, "new\nline\ttab.png"),
                          fileuri(os.path.join(scratch, "new\nline\ttab.png"))))
        for p in (os.path.join(scratch, "raw-Жук-日本.png"), os.path.join(scratch, "raw-café.png")):
            cases.append(Case(len(cases), p, fileuri(p, encoded=False)))
        return cases
    # A bare name: in the program's folder when typed; in the first dialog,
    # which opens there too.
    cases = [Case(0, os.path.join(cwd, "-x.png"), "-x.png")]
    if route == "typed":
        # The program takes no "~" for a home folder; Tk's dialog does.
        cases.append(Case(1, os.path.join(cwd, "~x.png"), "~x.png"))
    for p in full:
        cases.append(Case(len(cases), p, p))
        if route == "chosen" and os.path.dirname(p) == os.path.join(scratch, DASHDIR):
            # The next dialog opens in the folder of the last one's choice.
            cases.append(Case(len(cases), os.path.join(scratch, DASHDIR, "bare.png"), "bare.png"))
            cases[-1].detour = scratch
    return cases


ROUTES = {"typed": typed, "dropped": dropped, "chosen": chosen}


def scenario(route, args, screen, top):
    scratch, outside = (os.path.join(top, d) for d in ("scratch", "outside"))
    cwd = os.path.join(scratch, CWD)
    for d in (cwd, outside):
        os.makedirs(d)
    cases = makecases(route, scratch, outside, cwd)
    for case in cases:
        case.write()
    before = snapshot(scratch, outside)

    dragging = DragSource(screen) if route == "dropped" else contextlib.nullcontext()
    with Program(screen, args, cwd) as program, dragging as source:
        if route != "dropped":
            bindkeys(screen, sorted({c for case in cases for c in case.given if ord(c) > 0x7E}))
        for index, case in enumerate(cases):
            with naming(case):
                ROUTES[route](screen, program, index, case, source)
    check("slabwright:" not in program.stderr(), f"a handler failed: {program.stderr()}")
    checksnapshot(before, snapshot(scratch, outside), [c.vox for c in cases])
    print(f"{route}: {len(cases)} names previewed and converted")


SCENARIOS = {route: lambda args, screen, top, route=route: scenario(route, args, screen, top) for route in ROUTES}


def utf8names(screen):
    # File names are UTF-8 here, whatever locale the tests run under.
    screen.env = {k: v for k, v in screen.env.items() if not k.startswith("LC_")}
    screen.env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")


if __name__ == "__main__":
    sys.exit(runscenario(SCENARIOS, utf8names))

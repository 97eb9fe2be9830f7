#!/usr/bin/env python3
"""The program's main paths, driven the way a person drives them: the
window comes and goes, a typed path previews, convert writes the model,
and files dragged from another program show.

Usage: basics.py SCENARIO --program PATH --wmclose PATH
"""

import os
import struct
import subprocess
import sys

from slabwright_app import (BLUE, CONVERT, PATHBOX, PREVIEW, RELOAD, WIDTH1BOX, WINDOW, DragSource, Program, canvas,
                            check, checkpreview, dismiss, previewshown, readvox, runscenario, twoviews, waitfor,
                            writepng)


# The scenarios. Each gets a screen of its own and a scratch folder.

def start_close(args, screen, folder):
    """The window comes up titled Slabwright, 1024 x 800 inside, with the
    255 x 256 icon; closing it ends the program with status 0, whatever the
    boxes hold and without a question."""
    with Program(screen, args, folder) as program:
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
        # Leaving the with closes the window and expects status 0.


def no_display(args, screen, folder):
    """Without a display the program ends with status 1 and shows nothing."""
    env = {k: v for k, v in screen.env.items() if k != "DISPLAY"}
    status = subprocess.run([args.program], cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            timeout=30).returncode
    check(status == 1, f"start without a display gave exit status {status}")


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

    with Program(screen, args, folder) as program:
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

    with Program(screen, args, folder) as program:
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


def drop(args, screen, folder):
    """A file dragged from another program onto the path box, and then
    another onto the preview, each shows as the preview with its split line
    at half its width."""
    first = os.path.join(folder, "first.png")
    second = os.path.join(folder, "second.png")
    front, rear = (10, 20, 230, 255), (230, 220, 10, 255)
    writepng(first, twoviews(100, 100, front, 50, rear))
    writepng(second, twoviews(200, 100, rear, 100, front))

    with Program(screen, args, folder) as program, DragSource(screen) as source:
        source.drag(first, program.at(PATHBOX))
        pixel = waitfor("the dropped picture's preview", lambda: previewshown(screen, program, front))
        checkpreview(pixel, program.origin, (400, 400), (front, rear), int(400 * 0.5) - 1)

        source.drag(second, program.at((PREVIEW[0] + 200, PREVIEW[1] + 200)))
        pixel = waitfor("the second picture's preview", lambda: previewshown(screen, program, rear))
        checkpreview(pixel, program.origin, (800, 400), (rear, front), int(800 * 0.5) - 1)


SCENARIOS = {
    "start_close": start_close,
    "no_display": no_display,
    "preview": preview_scenario,
    "convert": convert,
    "drop": drop,
}


if __name__ == "__main__":
    sys.exit(runscenario(SCENARIOS))

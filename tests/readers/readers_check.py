#!/usr/bin/env python3
"""Converts a handful of pictures and has a .vox reader that nobody on this
project wrote load each model; what the reader sees must be what the picture
calls for, worked out here from the picture alone.

Usage: readers_check.py three --convert PATH --node PATH
       readers_check.py goxel --convert PATH   (on an X server: goxel needs one)
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from slabwright_app import Failure, check, writepng  # noqa: E402

GOXELTIMEOUT = 60  # goxel hangs on some files; none of ours should take long


# ---- The pictures. Each is (name, rows of (r, g, b, a), w1, d1, d2, removehide).

def distinct(width, height, seed, alpha=255):
    """A view whose pixels all differ, so a swapped axis or mirror shows."""
    return [[(seed + 40 * c, 200 - 30 * r, (seed * 7 + 11 * c + 13 * r) % 256, alpha)
             for c in range(width)] for r in range(height)]


def side(front, rear):
    return [f + r for f, r in zip(front, rear)]


def asymmetric():
    # Every size differs (x 4, y 5, z 3) and the rear view has one column more
    # than the front, which no layer may read.
    front = distinct(4, 3, 20)
    rear = distinct(5, 3, 30)
    rear[1][4] = (1, 2, 3, 255)
    return side(front, rear), 4, 2, 3


def alphas():
    # Alpha 0 and 31 are empty, 32 and up solid; the top-left pixel is clear,
    # so colour 1 of the palette is a clear one; a clear border on top and on
    # the left of both views moves the whole model.
    clear = (9, 9, 9, 0)
    front = [[clear] * 4,
             [clear, (200, 10, 10, 32), (10, 200, 10, 31), (10, 10, 200, 200)],
             [clear, (5, 6, 7, 0), (90, 90, 10, 255), (10, 90, 90, 33)],
             [clear, (70, 70, 70, 128), (80, 1, 80, 30), (2, 3, 4, 255)]]
    rear = [[clear] * 4,
            [clear, (120, 5, 5, 255), (5, 120, 5, 32), clear],
            [clear, (5, 5, 120, 31), (60, 60, 60, 201), (61, 60, 60, 200)],
            [clear, (1, 1, 1, 1), (250, 250, 250, 255), (3, 3, 3, 100)]]
    return side(front, rear), 4, 1, 2


def block():
    # Solid through and through: with removehide only its skin is left.
    return side(distinct(5, 5, 50), distinct(5, 5, 60)), 5, 3, 3


def hollow():
    # A ring in front and a cross behind: the inside kept by removehide
    # depends on both views, and the ring's hole lets one look in.
    ring = [[(220, 10 * c, 10 * r, 0 if 2 <= r <= 4 and 2 <= c <= 4 else 255)
             for c in range(7)] for r in range(7)]
    cross = [[(10 * c, 220, 10 * r, 255 if 2 <= r <= 4 or 2 <= c <= 4 else 0)
              for c in range(7)] for r in range(7)]
    return side(ring, cross), 7, 2, 4


def extent():
    # The largest model the file can hold on two axes: 256 voxels along x
    # and along y. Colours repeat, as there may be no more than 255.
    front = [[(c % 60, r, 17, 255) for c in range(256)] for r in range(2)]
    rear = [[(100 + c % 60, r, 99, 255) for c in range(256)] for r in range(2)]
    return side(front, rear), 256, 200, 56


# Which reader reads which: goxel drops voxels whose alpha is below 127, so
# it gets only pictures whose solid pixels are opaque.
CASES = [
    ("asymmetric", asymmetric, False, ("three", "goxel")),
    ("alphas", alphas, False, ("three",)),
    ("block", block, False, ("three", "goxel")),
    ("block_removehide", block, True, ("three", "goxel")),
    ("hollow", hollow, False, ("three", "goxel")),
    ("hollow_removehide", hollow, True, ("three", "goxel")),
    ("extent", extent, False, ("three", "goxel")),
]


# ---- What the model must be, from the picture.

def expected(pixels, w1, d1, d2, removehide):
    """{(x, y, z): ((r, g, b, a), where)} after the shift, and the sizes.

    Layers run along y: the d1 front layers hold the highest y, the d2 rear
    layers y 0 to d2 - 1. z is up: picture row r is at z = height - 1 - r.
    Seen from +y the front view must read as drawn, so front column c lies at
    x = w1 - 1 - c; seen from -y the rear view reads as drawn, rear column c
    at x = c. Only the rear view's first w1 columns count. A pixel is solid
    when its alpha is above 31.
    """
    height = len(pixels)
    depth = d1 + d2
    cells = {}
    for r in range(height):
        for c in range(w1):
            front, rear = pixels[r][c], pixels[r][w1 + c]
            z = height - 1 - r
            if front[3] > 31:
                for y in range(d2, depth):
                    cells[(w1 - 1 - c, y, z)] = (front, f"front pixel (col {c}, row {r})")
            if rear[3] > 31:
                for y in range(d2):
                    cells[(c, y, z)] = (rear, f"rear pixel (col {c}, row {r})")
    if removehide:
        # Hidden: strictly inside the picture's box and solid on all six faces.
        def inside(x, y, z):
            return 0 < x < w1 - 1 and 0 < y < depth - 1 and 0 < z < height - 1

        def enclosed(x, y, z):
            return all(n in cells for n in ((x - 1, y, z), (x + 1, y, z), (x, y - 1, z),
                                            (x, y + 1, z), (x, y, z - 1), (x, y, z + 1)))
        cells = {p: v for p, v in cells.items() if not (inside(*p) and enclosed(*p))}
    low = [min(p[i] for p in cells) for i in range(3)]
    high = [max(p[i] for p in cells) for i in range(3)]
    shifted = {tuple(p[i] - low[i] for i in range(3)): v for p, v in cells.items()}
    return shifted, tuple(high[i] - low[i] + 1 for i in range(3))


def outside(voxels):
    """What one sees along each of the six axis directions: for every line of
    sight, the first voxel met and its colour."""
    views = {}
    for axis in range(3):
        for sign in (1, -1):
            seen = {}
            for p, colour in voxels.items():
                key = tuple(p[i] for i in range(3) if i != axis)
                depth = sign * p[axis]
                if key not in seen or depth < seen[key][0]:
                    seen[key] = (depth, colour)
            views[("-" if sign > 0 else "+") + "xyz"[axis]] = seen
    return views


# ---- The readers. Each gives [((x, y, z), colour)] per file, colour as text.

def readthree(node, voxfiles):
    modules = os.path.join(HERE, "node_modules", "three", "package.json")
    check(os.path.exists(modules), f"three.js is not installed ({modules} is missing): run ./deps.sh test")
    with open(os.path.join(HERE, "package.json")) as f:
        pinned = json.load(f)["dependencies"]["three"]
    with open(modules) as f:
        installed = json.load(f)["version"]
    check(installed == pinned, f"three {installed} is installed, {pinned} is pinned: run ./deps.sh test")
    run = subprocess.run([node, os.path.join(HERE, "threevox.mjs"), *voxfiles],
                         capture_output=True, text=True, timeout=120)
    check(run.returncode == 0, f"VOXLoader failed (exit {run.returncode}): {run.stderr.strip()}")
    check(run.stderr == "", f"VOXLoader complained: {run.stderr.strip()}")
    models, current = {}, None
    for line in run.stdout.splitlines():
        words = line.split()
        if words[0] == "file":
            current = models[line[5:]] = {"sizes": [], "voxels": []}
        elif words[0] == "size":
            current["sizes"].append(tuple(map(int, words[1:])))
        else:
            current["voxels"].append((tuple(map(int, words[:3])), words[3]))
    out = []
    for path in voxfiles:
        model = models[path]
        check(len(model["sizes"]) == 1, f"{path}: VOXLoader found {len(model['sizes'])} models, not 1")
        out.append((model["sizes"][0], model["voxels"]))
    return out


def readgoxel(voxfile, sizes):
    """goxel centres the model it loads: each coordinate comes out less half
    the model's size on that axis, rounded down (a size of 4 gives -2 to 1,
    of 7 -3 to 3). The sizes given are the ones worked out from the picture."""
    txt = voxfile[:-4] + ".goxel.txt"
    proc = subprocess.Popen(["goxel", voxfile, "--export", txt], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True,
                            env={**os.environ, "HOME": os.path.dirname(voxfile)})
    try:
        log, _ = proc.communicate(timeout=GOXELTIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise Failure(f"goxel hung on {voxfile}: no end after {GOXELTIMEOUT} s")
    check(proc.returncode == 0 and os.path.exists(txt),
          f"goxel could not export {voxfile} (exit {proc.returncode}): {log.strip()}")
    voxels = []
    with open(txt) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            x, y, z, rgb = line.split()
            p = (int(x), int(y), int(z))
            voxels.append((tuple(p[i] + sizes[i] // 2 for i in range(3)), rgb))
    return voxels


# ---- The comparison.

def compare(name, want, got, colourtext):
    """want: {(x, y, z): (rgba, where)}; got: [((x, y, z), colour text)]."""
    seen = {}
    for p, colour in got:
        check(p not in seen, f"{name}: the reader has two voxels at {p}")
        seen[p] = colour
    faults = []
    for p, (rgba, where) in sorted(want.items()):
        wanted = colourtext(rgba)
        if p not in seen:
            faults.append(f"{where} should be at {p} in {wanted}; the reader has nothing there")
        elif seen[p] != wanted:
            faults.append(f"{where} should be at {p} in {wanted}; the reader has {seen[p]}")
    for p in sorted(set(seen) - set(want)):
        faults.append(f"the reader has a voxel at {p} ({seen[p]}) that no pixel calls for")
    check(not faults, f"{name}: {len(faults)} voxels differ, among them:\n  " + "\n  ".join(faults[:12]))
    check(len(seen) == len(want), f"{name}: {len(seen)} voxels read, {len(want)} expected")
    return seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reader", choices=("three", "goxel"))
    parser.add_argument("--convert", required=True)
    parser.add_argument("--node")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix=f"readers_{args.reader}_", dir=os.getcwd())
    try:
        checkall(args, folder)
    except Failure:
        print(f"the pictures and models are kept in {folder}", file=sys.stderr)
        raise
    shutil.rmtree(folder)
    return 0


def checkall(args, folder):
    cases = []
    for name, picture, removehide, readers in CASES:
        if args.reader not in readers:
            continue
        pixels, w1, d1, d2 = picture()
        png, vox = os.path.join(folder, name + ".png"), os.path.join(folder, name + ".vox")
        writepng(png, pixels)
        run = subprocess.run([args.convert, png, vox, str(w1), str(d1), str(d2), str(int(removehide))],
                             capture_output=True, text=True)
        check(run.returncode == 0, f"{name}: the conversion failed: {run.stderr.strip()}")
        want, sizes = expected(pixels, w1, d1, d2, removehide)
        if args.reader == "goxel":
            check(all(rgba[3] == 255 for rgba, _ in want.values()), f"{name}: not opaque, goxel would drop voxels")
        cases.append((name, vox, want, sizes, removehide))

    if args.reader == "three":
        check(args.node, "three needs --node")
        results = readthree(args.node, [vox for _, vox, _, _, _ in cases])
    else:
        results = [(None, readgoxel(vox, sizes)) for _, vox, _, sizes, _ in cases]

    models, checked = {}, 0
    for (name, vox, want, sizes, removehide), (readsizes, voxels) in zip(cases, results):
        if args.reader == "three":
            check(readsizes == sizes, f"{name}: VOXLoader reads the sizes {readsizes}, the picture calls for {sizes}")
            models[name] = compare(name, want, voxels, lambda c: "%02x%02x%02x%02x" % c)
        else:
            models[name] = compare(name, want, voxels, lambda c: "%02x%02x%02x" % c[:3])
        checked += len(want)
        print(f"{name}: {len(want)} voxels as the picture calls for, sizes {sizes}")

    # Leaving out what is hidden must not change what can be seen.
    for name, _, _, _, removehide in cases:
        if removehide:
            full = models[name[: -len("_removehide")]]
            check(len(models[name]) < len(full), f"{name}: nothing was hidden, so the case shows nothing")
            shell, whole = outside(models[name]), outside(full)
            for direction in whole:
                check(shell[direction] == whole[direction],
                      f"{name}: seen from {direction} the model differs from the one with nothing left out")
            print(f"{name}: {len(full) - len(models[name])} hidden voxels left out, "
                  "the six outside views unchanged")

    print(f"{args.reader}: {len(cases)} models, {checked} voxels checked")


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, OSError, subprocess.TimeoutExpired) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        sys.exit(1)

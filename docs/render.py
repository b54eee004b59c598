# Usage: python3 docs/render.py TUBEWRAP PART.stl RADIUS OUT.png
# e.g.   python3 docs/render.py build/tubewrap examples/box.stl 30 docs/box_bend.png
# Needs matplotlib and numpy-stl (Debian: python3-matplotlib python3-stl).
"""Draws a part flat, bent without refinement (-t 0) and bent with the
default tolerance, side by side: shaded 3D views above, and below the view
along Y, where a chord of the unrefined part shows against the exact arcs."""

import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402
from matplotlib.collections import PolyCollection  # noqa: E402
from mpl_toolkits.mplot3d.art3d import Poly3DCollection  # noqa: E402
from stl import mesh  # noqa: E402

LIGHT = numpy.array([0.35, -0.55, 0.76])
LIGHT /= numpy.linalg.norm(LIGHT)


def bend_with_tool(tool, part, radius, options, folder):
    out = os.path.join(folder, "bent_%d.stl" % len(options))
    subprocess.run([tool, "-q", "--binary", "-r", radius] + options + [part, out], check=True)
    return mesh.Mesh.from_file(out).vectors.astype(float)


def shades(triangles):
    """Grey levels from each facet's own vertices, lit from above front."""
    n = numpy.cross(triangles[:, 1] - triangles[:, 0], triangles[:, 2] - triangles[:, 0])
    size = numpy.linalg.norm(n, axis=1)
    n /= numpy.where(size > 0, size, 1)[:, None]
    light = 0.25 + 0.75 * numpy.clip(n @ LIGHT, 0, 1)
    base = numpy.array([0.55, 0.7, 0.9])
    return numpy.clip(light[:, None] * base, 0, 1)


def draw_3d(ax, triangles, points, title):
    """Shaded facets in a cube of axes round `points`, the same for views
    that are to be compared."""
    collection = Poly3DCollection(triangles, facecolors=shades(triangles),
                                  edgecolors=(0, 0, 0, 0.25), linewidths=0.3)
    ax.add_collection3d(collection)
    low = points.min(axis=0)
    high = points.max(axis=0)
    middle = (low + high) / 2
    half = max((high - low).max() / 2, 1e-9)
    ax.set_xlim(middle[0] - half, middle[0] + half)
    ax.set_ylim(middle[1] - half, middle[1] + half)
    ax.set_zlim(middle[2] - half, middle[2] + half)
    ax.set_box_aspect((1, 1, 1))
    ax.view_init(elev=28, azim=-62)
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_zlabel("z")
    ax.set_title("%s\n%d facets" % (title, len(triangles)), fontsize=10)


def draw_end_on(ax, triangles, arcs, points, title):
    """The view along Y: the facets laid on the x-z plane, far side first."""
    order = numpy.argsort(triangles[:, :, 1].mean(axis=1))[::-1]
    shown = triangles[order][:, :, [0, 2]]
    ax.add_collection(PolyCollection(shown, facecolors=shades(triangles[order]),
                                     edgecolors=(0, 0, 0, 0.35), linewidths=0.3))
    for xs, zs in arcs:
        ax.plot(xs, zs, color="tab:red", linewidth=0.8, linestyle="--")
    ax.set_xlim(points[:, 0].min() - 1, points[:, 0].max() + 1)
    ax.set_ylim(points[:, 2].min() - 1, points[:, 2].max() + 1)
    ax.set_aspect("equal")
    ax.set_xlabel("x")
    ax.set_ylabel("z")
    ax.set_title(title, fontsize=10)


def exact_arcs(flat, radius):
    """The exact bend of the lowest and highest z of the part, over its x."""
    points = flat.reshape(-1, 3)
    x = numpy.linspace(points[:, 0].min(), points[:, 0].max(), 400)
    arcs = []
    for z in (points[:, 2].min(), points[:, 2].max()):
        s = radius + z
        arcs.append((s * numpy.sin(x / radius), s * numpy.cos(x / radius) - radius))
    return arcs


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: render.py TUBEWRAP PART.stl RADIUS OUT.png")
    tool, part, radius, out = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    flat = mesh.Mesh.from_file(part).vectors.astype(float)
    with tempfile.TemporaryDirectory() as folder:
        unrefined = bend_with_tool(tool, part, sys.argv[3], ["-t", "0"], folder)
        refined = bend_with_tool(tool, part, sys.argv[3], [], folder)

    figure = plt.figure(figsize=(15, 9))
    grid = figure.add_gridspec(2, 3, height_ratios=(1.6, 1))
    views = [(flat, "flat"), (unrefined, "bent, -t 0 (each facet whole)"),
             (refined, "bent, refined to the default tolerance")]
    arcs = exact_arcs(flat, radius)
    # Both bent parts on the same axes, the exact arcs included.
    bent_points = numpy.concatenate(
        [unrefined.reshape(-1, 3), refined.reshape(-1, 3)]
        + [numpy.column_stack([xs, numpy.zeros_like(xs), zs]) for xs, zs in arcs])
    for column, (triangles, title) in enumerate(views):
        points = flat.reshape(-1, 3) if column == 0 else bent_points
        draw_3d(figure.add_subplot(grid[0, column], projection="3d"), triangles, points, title)
        draw_end_on(figure.add_subplot(grid[1, column]), triangles,
                    [] if column == 0 else arcs, points,
                    "seen along y" + ("" if column == 0 else "; dashed: the exact bend"))
    figure.suptitle("%s onto a tube of radius %g" % (os.path.basename(part), radius))
    figure.tight_layout()
    figure.savefig(out, dpi=110)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The same bend written with numpy-stl, the peer bench/run measures
tubewrap against:

    numpy_bend.py RADIUS INPUT OUTPUT --ascii|--binary

Loads the mesh whole, bends every vertex at once in double precision,
stores the vertices back as float32, recomputes unit normals from the bent
vertices and saves in the chosen form.
"""
import sys
import warnings

import numpy

# numpy-stl 2.9 declares its record type in a form numpy 1.24 warns about
# on import; the warning is noise on every timed run.
warnings.filterwarnings("ignore", message=r"Passing \(type, 1\)", category=FutureWarning)
from stl import Mode, mesh  # noqa: E402

HALF_PI = 1.5707963267948966


def bend(vectors, radius):
    """vectors: (facets, 3, 3) float32, bent in place."""
    x = vectors[:, :, 0].astype(numpy.float64)
    z = vectors[:, :, 2].astype(numpy.float64)
    s = radius + z
    a = HALF_PI - x / radius
    vectors[:, :, 0] = s * numpy.cos(a)
    vectors[:, :, 2] = s * numpy.sin(a) - radius


def unit_normals(vectors):
    """One unit normal per facet from its stored (float32) vertices.

    Mesh.update_normals() stores the bare cross product, whose length is
    twice the facet's area; the tool writes unit normals, so this peer
    does the same work. Facets without area keep a zero normal.
    """
    v = vectors.astype(numpy.float64)
    n = numpy.cross(v[:, 1] - v[:, 0], v[:, 2] - v[:, 0])
    length = numpy.sqrt((n * n).sum(axis=1))
    numpy.divide(n, length[:, None], out=n, where=length[:, None] > 0)
    n[length == 0] = 0
    return n


def main(argv):
    forms = {"--ascii": Mode.ASCII, "--binary": Mode.BINARY}
    if len(argv) != 5 or argv[4] not in forms:
        sys.stderr.write("usage: numpy_bend.py RADIUS INPUT OUTPUT --ascii|--binary\n")
        return 2
    # The tool reads the radius as a float, then computes in double.
    radius = float(numpy.float32(argv[1]))
    if radius == 0 or not numpy.isfinite(radius):
        sys.stderr.write("numpy_bend.py: the radius must be a nonzero float\n")
        return 2
    # No normals on loading: they are recomputed after the bend.
    part = mesh.Mesh.from_file(argv[2], calculate_normals=False)
    bend(part.vectors, radius)
    part.normals[:] = unit_normals(part.vectors)
    # save() would otherwise overwrite them with the bare cross products.
    part.save(argv[3], mode=forms[argv[4]], update_normals=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Compares two builds of tubewrap, for a change meant to keep every byte.

Both binaries run the same matrix of cases (input forms, options, streams,
failures and refusals, the dialogue) in one scratch folder; for each case
the exit status, standard output, standard error (the summary's run time
masked), the output file and what the run left in its folders must be the
same. Each build's run must also have the outcome the case is there for,
so a case that both builds fail alike for a reason of the harness's own
does not pass. Prints a line for each case that differs and ends with
"N passed, N failed"; exits 1 on any difference, 2 when it cannot run.

    tools/compare_builds OLD_TUBEWRAP NEW_TUBEWRAP [--keep] [--verbose]
"""

import argparse
import concurrent.futures
import dataclasses
import filecmp
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What a pre-created output holds: a run that fails must leave it so.
EARLIER = b"an earlier result, to be kept\r\n"

RUN_TIMEOUT = 120


class HarnessError(Exception):
    pass


# ---------------------------------------------------------------- inputs


def parse_ascii_stl(data):
    """The facets of a well-formed ASCII STL as (normal, a, b, c) tuples."""
    words = data.split()
    facets = []
    at = 0
    while at < len(words):
        if words[at] == b"facet":
            numbers = [float(w) for w in words[at + 2 : at + 5]]
            corners = []
            for k in range(3):
                start = at + 7 + 4 * k
                corners.append(tuple(float(w) for w in words[start + 1 : start + 4]))
            facets.append((tuple(numbers), *corners))
            at += 21
        else:
            at += 1
    return facets


def binary_stl(facets, header=b"binary copy", attributes=False):
    # A header that does not begin with "solid", as careful writers do.
    out = bytearray(header.ljust(80, b" ")[:80])
    out += struct.pack("<I", len(facets))
    for number, (normal, a, b, c) in enumerate(facets):
        out += struct.pack("<12f", *normal, *a, *b, *c)
        out += struct.pack("<H", (number * 7 + 1) & 0xFFFF if attributes else 0)
    return bytes(out)


def ascii_stl(facets, name):
    lines = [f"solid {name}"]
    for normal, *corners in facets:
        lines.append("  facet normal %e %e %e" % normal)
        lines.append("    outer loop")
        lines += ["      vertex %e %e %e" % p for p in corners]
        lines += ["    endloop", "  endfacet"]
    lines.append(f"endsolid {name}")
    return ("\n".join(lines) + "\n").encode()


def shifted(facets, dz):
    return [(n, *[(p[0], p[1], p[2] + dz) for p in corners]) for n, *corners in facets]


def indexed(facets):
    points, index, triangles = [], {}, []
    for _, *corners in facets:
        triangle = []
        for p in corners:
            if p not in index:
                index[p] = len(points)
                points.append(p)
            triangle.append(index[p])
        triangles.append(triangle)
    return points, triangles


def model_xml(objects, build, unit="millimeter", extra=""):
    """A 3MF model part: objects are (id, facets or [(component id, transform)])."""
    out = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<model unit="{unit}" xml:lang="en-US" '
        f'xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"{extra}>',
        "<resources>",
    ]
    for object_id, content in objects:
        out.append(f'<object id="{object_id}" type="model">')
        if content and isinstance(content[0][0], int):
            out.append("<components>")
            for component, transform in content:
                out.append(f'<component objectid="{component}" transform="{transform}"/>')
            out.append("</components>")
        else:
            points, triangles = indexed(content)
            out.append("<mesh><vertices>")
            out += ['<vertex x="%r" y="%r" z="%r"/>' % p for p in points]
            out.append("</vertices><triangles>")
            out += ['<triangle v1="%d" v2="%d" v3="%d"/>' % tuple(t) for t in triangles]
            out.append("</triangles></mesh>")
        out.append("</object>")
    out.append("</resources><build>")
    for object_id, transform in build:
        shown = f' transform="{transform}"' if transform else ""
        out.append(f'<item objectid="{object_id}"{shown}/>')
    out.append("</build></model>")
    return "\n".join(out) + "\n"


CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" '
    'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="model" '
    'ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>\n'
)
RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Target="/3D/3dmodel.model" Id="rel0" '
    'Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>\n'
)


def package(path, model, method=zipfile.ZIP_DEFLATED, model_name="3D/3dmodel.model"):
    with zipfile.ZipFile(path, "w", compression=method) as archive:
        # A fixed date, so that the package is the same from run to run.
        for name, text in (
            ("[Content_Types].xml", CONTENT_TYPES),
            ("_rels/.rels", RELS),
            (model_name, model),
        ):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            archive.writestr(info, text)


def flip_in_entry(source, entry, path):
    """A copy of a package with one byte in the middle of an entry's data changed."""
    data = bytearray(read(source))
    with zipfile.ZipFile(source) as archive:
        info = archive.getinfo(entry)
    # The local header: 30 bytes, then the name and the extra field.
    name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
    start = info.header_offset + 30 + name_length + extra_length
    data[start + info.compress_size // 2] ^= 0x55
    write(path, bytes(data))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run_tool(argv, what, **kwargs):
    result = subprocess.run(
        argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT, **kwargs
    )
    if result.returncode != 0:
        raise HarnessError(f"{what} failed ({result.returncode}): {result.stderr[-300:]!r}")
    return result


def find_generator(old, scratch):
    """The part generator beside OLD's build, in the repo's bench build, or built here."""
    for candidate in (
        os.path.join(os.path.dirname(old), "bench", "generate_part"),
        os.path.join(REPO, "build-bench", "bench", "generate_part"),
    ):
        if os.access(candidate, os.X_OK):
            return candidate
    built = os.path.join(scratch, "generate_part")
    compiler = os.environ.get("CXX", "c++")
    run_tool(
        [compiler, "-std=c++20", "-O2", "-o", built, os.path.join(REPO, "bench", "generate_part.cpp")],
        "building bench/generate_part.cpp",
    )
    return built


def prusa_slicer():
    found = shutil.which("prusa-slicer")
    if not found:
        return None, None
    shapes = os.path.join(os.path.dirname(os.path.realpath(found)), "..", "share", "PrusaSlicer", "shapes")
    return found, (os.path.normpath(shapes) if os.path.isdir(shapes) else None)


# The shipped shapes used, each a binary STL.
SHAPES = ["box", "pyramid", "bunny", "torus", "cone", "M3_hex_nut", "PLA_recycling_symbol"]


def build_inputs(folder, old, scratch):
    """Writes every input the cases read; returns {key: path} and notes on what was left out."""
    os.makedirs(folder)
    paths, notes = {}, []

    def put(key, data, suffix=".stl"):
        path = os.path.join(folder, key + suffix)
        write(path, data)
        paths[key] = path
        return path

    label_text = read(os.path.join(REPO, "examples", "flat_label.stl"))
    box_text = read(os.path.join(REPO, "examples", "box.stl"))
    label, box = parse_ascii_stl(label_text), parse_ascii_stl(box_text)
    if len(label) != 68 or len(box) != 12:
        raise HarnessError("examples/flat_label.stl or box.stl did not parse as expected")
    put("label", label_text)
    put("box", box_text)
    put("label.bin", binary_stl(label, b"binary flat_label"))
    put("box.bin", binary_stl(box, b"binary box, attribute bytes set", attributes=True))
    put("multi", label_text + box_text)
    put("multi3", box_text + label_text + b"\n\n" + box_text)
    put("raised", ascii_stl(shifted(box, 5.0), "raised"))
    put("sunk", ascii_stl(shifted(box, -20.0), "sunk"))

    generator = find_generator(old, scratch)
    for key, args in (
        ("gen", ["60000"]),
        ("gen.bin", ["60000", "--binary"]),
        ("gen.fixed", ["20000", "--fixed"]),
        ("closed", ["20000", "--closed"]),
        ("closed.bin", ["50000", "--closed", "--binary"]),
        ("coarse", ["2000", "--cell", "5"]),
        ("coarse.bin", ["2000", "--binary", "--cell", "5"]),
    ):
        path = os.path.join(folder, key + ".stl")
        run_tool([generator, args[0], path, *args[1:]], "generate_part " + " ".join(args))
        paths[key] = path

    slicer, shapes = prusa_slicer()
    for key, facets in (("label.3mf", label), ("box.3mf", box)):
        path = os.path.join(folder, key)
        try:
            if not slicer:
                raise HarnessError("prusa-slicer is not installed")
            source = paths[key.replace(".3mf", "")]
            run_tool([slicer, "--export-3mf", "-o", path, source], "prusa-slicer --export-3mf")
        except HarnessError as error:
            package(path, model_xml([(1, facets)], [(1, "")]))
            notes.append(f"{key} is written here, not by a slicer: {error}")
        paths[key] = path
    if not slicer:
        notes.append("prusa-slicer is not installed: its shapes are left out")
    own = os.path.join(folder, "own.3mf")
    run_tool([old, "-q", "-r", "30", paths["box"], own], "the old tool's 3MF of the box")
    paths["own.3mf"] = own
    if shapes:
        for shape in SHAPES:
            source = os.path.join(shapes, shape + ".stl")
            if os.path.isfile(source):
                paths["shape." + shape] = source
    elif slicer:
        notes.append("PrusaSlicer's shapes were not found: shape cases left out")

    # Several objects, build transforms and a component, unit inch.
    objects = [(1, box), (2, label), (3, [(1, "1 0 0 0 1 0 0 0 1 0 20 0")])]
    build = [(2, ""), (3, "0 -1 0 1 0 0 0 0 1 5 0 0"), (1, "1 0 0 0 1 0 0 0 1 0 -15 0.5")]
    paths["objects.3mf"] = os.path.join(folder, "objects.3mf")
    package(paths["objects.3mf"], model_xml(objects, build, unit="inch"))

    # Damaged inputs, each failing in one reader in one known way.
    lines = label_text.split(b"\n")
    bad = list(lines)
    bad[19] = bad[19].rsplit(b" ", 1)[0] + b" blah"
    put("bad_number", b"\n".join(bad))
    big = list(lines)
    big[29] = big[29].rsplit(b" ", 1)[0] + b" 1e39"
    put("big_number", b"\n".join(big))
    put("cut_ascii", label_text[:3001])
    put("empty", b"")
    box_bin = read(paths["box.bin"])
    put("bin_short", box_bin[:-25])
    put("bin_long", box_bin + bytes(50))
    nan = bytearray(box_bin)
    struct.pack_into("<f", nan, 84 + 2 * 50 + 12 + 4, float("nan"))
    put("bin_nan", bytes(nan))
    inf_normal = bytearray(box_bin)
    struct.pack_into("<f", inf_normal, 84 + 5 * 50, float("inf"))
    put("bin_inf_normal", bytes(inf_normal))
    put("pkg_cut", read(paths["label.3mf"])[: os.path.getsize(paths["label.3mf"]) // 2], ".3mf")
    flip_in_entry(own, "3D/3dmodel.model", os.path.join(folder, "pkg_flipped.3mf"))
    paths["pkg_flipped"] = os.path.join(folder, "pkg_flipped.3mf")
    good_model = model_xml([(1, box)], [(1, "")])
    for key, model in (
        ("pkg_bad_xml", good_model.replace("</mesh>", "</meshes>", 1)),
        ("pkg_bad_index", re.sub(r'v3="\d+"', 'v3="99"', good_model, count=4)),
        ("pkg_nan", good_model.replace('z="2.0"', 'z="nan"', 1)),
        ("pkg_unit", model_xml([(1, box)], [(1, "")], unit="furlong")),
        (
            "pkg_extension",
            model_xml([(1, box)], [(1, "")], extra=' xmlns:p="urn:example:p" requiredextensions="p"'),
        ),
    ):
        paths[key] = os.path.join(folder, key + ".3mf")
        package(paths[key], model)
    paths["pkg_no_model"] = os.path.join(folder, "pkg_no_model.3mf")
    package(paths["pkg_no_model"], good_model, model_name="notes/readme.txt")
    paths["stored.3mf"] = os.path.join(folder, "stored.3mf")
    package(paths["stored.3mf"], good_model, method=zipfile.ZIP_STORED)
    return paths, notes


# ----------------------------------------------------------------- cases


@dataclasses.dataclass
class Case:
    name: str
    argv: list  # the tool's arguments; [] for the dialogue
    expect: str  # ok, fail (exit 1), usage (exit 2), info (exit 0, no file)
    pattern: str = ""  # a regex the messages must hold (the dialogue: its transcript)
    files: dict = dataclasses.field(default_factory=dict)  # placed in the case folder
    out: str = "out.stl"  # the file the run writes into its folder, or "" for none
    stdin: tuple = ("null",)  # ("pipe"|"file", path), ("text", bytes), ("fifo", path, fifo name)
    stdout: str = "pipe"  # "file": redirected into a file; "closed": a pipe no one reads
    tmpdir: bool = True  # False: TMPDIR names a folder that does not exist


SUMMARY = r"facets? .*read.*, \d+ written"

# Option sets of the bend group: each a path through the bend, the survey,
# the cuts, the weld or the placement.
BENDS = {
    "-r 30": ["-r", "30"],
    "-r 12.5 --inside": ["-r", "12.5", "--inside"],
    "-r -12.5": ["-r", "-12.5"],
    "-d 60": ["-d", "60"],
    "--angle 180": ["--angle", "180"],
    "--angle 360": ["--angle", "360"],
    "--fit": ["--fit"],
    "--fit --axis x": ["--fit", "--axis", "x"],
    "--axis x": ["-r", "30", "--axis", "x"],
    "--center": ["-r", "30", "--center"],
    "--on-surface": ["-r", "30", "--on-surface"],
    "placed": ["-r", "30", "--center", "--on-surface"],
    "placed inside": ["-r", "12.5", "--inside", "--center", "--on-surface"],
    "-t 0": ["-r", "30", "-t", "0"],
    "-t 0.001": ["-r", "30", "-t", "0.001"],
    "-t 0.1": ["-r", "30", "-t", "0.1"],
    "--keep-normals": ["-r", "30", "--keep-normals"],
    "-t 0 --keep-normals": ["-r", "30", "-t", "0", "--keep-normals"],
    "-q": ["-r", "30", "-q"],
}
ALL = list(BENDS)

# Inputs and the option sets each goes through.
BEND_MATRIX = [
    (["label"], ALL),
    (
        ["box"],
        ["-r 30", "--fit", "--fit --axis x", "--axis x", "placed inside", "-t 0.001", "-t 0.1", "-t 0 --keep-normals"],
    ),
    (["label.bin", "box.bin"], ["-r 30", "--fit", "--axis x", "-t 0 --keep-normals"]),
    (["label.3mf"], ["-r 30", "--fit", "-t 0"]),
    (["box.3mf", "own.3mf"], ["-r 30"]),
    # In inches, so bent in millimetres: sized by the part, as the radius
    # for millimetres would fold it.
    (["objects.3mf"], ["--angle 180"]),
    (["stored.3mf"], ["-r 30"]),
    (["gen", "gen.bin"], ["-r 30", "-t 0.001", "--axis x"]),
    (["gen.fixed"], ["--on-surface"]),
    (["closed", "closed.bin"], ["--fit"]),
    (["closed.bin"], ["--angle 360"]),
    (["coarse", "coarse.bin"], ["-r 30", "-t 0.001"]),
    (["coarse"], ["-r 12.5 --inside"]),
    (["multi", "multi3"], ["-r 30"]),
    (["multi"], ["-t 0 --keep-normals", "--fit"]),
    (["raised"], ["-r 30", "-q"]),
    (["shape." + s for s in SHAPES], ["placed"]),
    (["shape.torus", "shape.M3_hex_nut"], ["placed inside"]),
    (["shape.torus"], ["-t 0"]),
    (["shape.box"], ["--fit"]),
]

# Output forms: extra options, OUTPUT, how standard output is taken, and
# whether an earlier file is there to be replaced.
FORMS = {
    "--ascii": (["--ascii"], "out.stl", "pipe", False),
    "--binary": (["--binary"], "out.stl", "pipe", False),
    "out.3mf": ([], "out.3mf", "pipe", False),
    "OUT.3MF": ([], "OUT.3MF", "pipe", False),
    "--3mf": (["--3mf"], "out.bin", "pipe", False),
    "over an earlier file": ([], "out.stl", "pipe", True),
    "- to a pipe": ([], "-", "pipe", False),
    "- into a file": ([], "-", "file", False),
    "--binary - to a pipe": (["--binary"], "-", "pipe", False),
    "--binary - into a file": (["--binary"], "-", "file", False),
    "--3mf - to a pipe": (["--3mf"], "-", "pipe", False),
    "/dev/null": ([], "/dev/null", "pipe", False),
}
BINARY_FORMS = ["--binary", "--binary - to a pipe", "--binary - into a file"]
FORM_MATRIX = [
    (["label"], ["-r 30"], list(FORMS)),
    (["label"], ["-t 0"], BINARY_FORMS + ["- to a pipe"]),
    (["box.bin"], ["-r 30"], ["--ascii", "out.3mf", "- to a pipe", "--3mf - to a pipe", "over an earlier file"]),
    (["label.3mf"], ["-r 30"], ["--ascii", "--binary", "--3mf", "- to a pipe", "/dev/null"]),
    (["gen"], ["-t 0"], BINARY_FORMS),
]
# OUTPUT = INPUT, on a copy in the case folder.
REPLACED = ["label", "box.bin", "label.3mf", "gen"]


def bend_cases(inputs):
    for keys, option_sets in BEND_MATRIX:
        for key in keys:
            if key not in inputs:
                continue
            for label in option_sets:
                argv = BENDS[label] + [inputs[key], "out.stl"]
                quiet = "-q" in argv
                yield Case(f"bend {key} {label}", argv, "ok", "" if quiet else SUMMARY)


def form_cases(inputs):
    for keys, option_sets, forms in FORM_MATRIX:
        for key in keys:
            for label in option_sets:
                for form in forms:
                    extra, out, stdout, earlier = FORMS[form]
                    argv = BENDS[label] + extra + [inputs[key], out]
                    in_folder = "" if out in ("-", "/dev/null") else out
                    files = {out: EARLIER} if earlier else {}
                    name = f"form {key} {label} {form}"
                    yield Case(name, argv, "ok", SUMMARY, files, in_folder, stdout=stdout)
    for key in REPLACED:
        name = "part.3mf" if key.endswith(".3mf") else "part.stl"
        argv = BENDS["-r 30"] + [name, name]
        yield Case(f"form {key} -r 30 replacing its input", argv, "ok", SUMMARY, {name: inputs[key]}, name)


# Inputs read from standard input: a pipe (copied to a scratch file where the
# run reads twice, or where it is a package) or a file; into a file or to
# standard output.
STREAMS = {
    "pipe to a file": ("pipe", "-", "out.stl"),
    "pipe to standard output": ("pipe", "-", "-"),
    "file to standard output": ("file", "-", "-"),
    # A path that cannot be read twice, and one that is written as standard output is.
    "named pipe to a file": ("fifo", "in.fifo", "out.stl"),
    "path into a named pipe": ("path", "", "out.fifo"),
}
STREAM_MATRIX = [
    (["label"], ["-t 0", "-r 30"], list(STREAMS)),
    (["box.bin"], ["-t 0", "-r 30"], ["pipe to standard output", "file to standard output", "named pipe to a file"]),
    (["box.bin", "label.3mf"], ["-r 30"], ["path into a named pipe"]),
    (["label.3mf"], ["-t 0"], ["pipe to a file", "pipe to standard output"]),
    (["gen"], ["-t 0"], ["pipe to standard output"]),
    (["gen"], ["-r 30"], ["pipe to a file"]),
    (["gen.bin"], ["--center"], ["pipe to a file"]),
    (["coarse"], ["-r 30"], ["pipe to standard output"]),
    (["multi"], ["-t 0"], ["pipe to standard output"]),
]


def stream_cases(inputs):
    for keys, option_sets, streams in STREAM_MATRIX:
        for key in keys:
            for label in option_sets:
                for stream in streams:
                    source, path, out = STREAMS[stream]
                    argv = BENDS[label] + [path or inputs[key], out]
                    files = {name: NamedPipe for name in (path, out) if name.endswith(".fifo")}
                    stdin = (source, inputs[key], path) if source != "path" else ("null",)
                    in_folder = "" if out == "-" else out
                    name = f"stream {key} {label} {stream}"
                    yield Case(name, argv, "ok", SUMMARY, files, in_folder, stdin=stdin)


# Runs that must fail with exit 1 and leave the earlier out.stl as it was:
# (name, the arguments with {input} for a built input, pattern). Where the
# run's OUTPUT is a file placed in the case folder, that file must stay too.
FAILURES = [
    ("missing input", "-r 30 missing.stl out.stl", r"missing\.stl: No such file or directory"),
    ("input is a folder", "-r 30 . out.stl", r"tubewrap: \.: Is a directory"),
    ("damaged ASCII", "-r 30 {bad_number} out.stl", r':20: expected a number, found "blah"'),
    ("damaged ASCII -t 0", "-r 30 -t 0 {bad_number} out.stl", r":20: expected a number"),
    ("number beyond floats", "-r 30 {big_number} out.stl", r":30: .*beyond single precision"),
    ("ASCII cut short -t 0", "-r 30 -t 0 {cut_ascii} out.stl", r"ends before the end marker"),
    ("ASCII cut short", "-r 30 {cut_ascii} out.stl", r"ends before the end marker"),
    ("empty input", "-r 30 {empty} out.stl", r"empty\.stl:1: the input ends before the end marker"),
    ("truncated binary", "-r 30 {bin_short} out.stl", r"holds 11 of its 12 facets"),
    ("truncated binary -t 0", "-r 30 -t 0 {bin_short} out.stl", r"holds 11 of its 12 facets"),
    ("binary too long", "-r 30 {bin_long} out.stl", r"goes on after"),
    ("binary NaN", "-r 30 -t 0 {bin_nan} out.stl", r"facet \d+: a coordinate is not a finite number"),
    ("binary infinite normal", "-r 30 --keep-normals {bin_inf_normal} out.stl", r"the normal is not a finite number"),
    ("3MF cut short", "-r 30 {pkg_cut} out.stl", r"3MF package is cut short"),
    ("3MF damaged data", "-r 30 {pkg_flipped} out.stl", r"3MF package's model is damaged"),
    ("3MF bad XML", "-r 30 {pkg_bad_xml} out.stl", r"3dmodel\.model:\d+: the model is not well-formed XML"),
    ("3MF bad index", "-r 30 {pkg_bad_index} out.stl", r"names vertex 99, past the object's vertices"),
    ("3MF NaN", "-r 30 {pkg_nan} out.stl", r"a coordinate is not a finite number"),
    ("3MF unit", "-r 30 {pkg_unit} out.stl", r'the unit "furlong" is not one 3MF names'),
    ("3MF extension", "-r 30 {pkg_extension} out.stl", r'requires the 3MF extension "urn:example:p"'),
    ("3MF without a model", "-r 30 {pkg_no_model} out.stl", r"holds no 3D model"),
    ("fold", "-r 5 {box} out.stl", r"it would overlap itself; -r 6\.37 fits"),
    ("fold -t 0", "-r 5 -t 0 {box.bin} out.stl", r"it would overlap itself"),
    ("fold --axis x", "-r 1 --axis x {box} out.stl", r"it would overlap itself"),
    ("inside out", "-r 10 {sunk} out.stl", r"it would turn inside out"),
    ("collapse on the axis", "-r 2 --inside {box} out.stl", r"it would collapse there"),
    ("ring refused", "--fit {gen} out.stl", r"the ends differ at .*cannot close into a ring"),
    ("ring refused binary", "--angle 360 {gen.bin} out.stl", r"cannot close into a ring"),
    ("too many facets", "-r 30 --max-facets 100 {box} out.stl", r"more than the limit of 100; -t .* fits"),
    ("too many facets 3MF", "-r 30 --max-facets 100 {label.3mf} out.3mf", r"more than the limit of 100\b.*-t 0 bends"),
    ("too many facets piped", "-r 30 --max-facets 10 - out.stl", r"more than the limit of 10\b"),
    ("finer than floats", "-r 30 -t 1e-12 {box} out.stl", r"finer than single precision"),
    ("tube too large", "-r 1e13 -t 1e-4 {box} out.stl", r"smaller tube than double precision"),
    ("output is a folder", "-r 30 {box} outdir", r"names a folder"),
    ("output ends in /", "-r 30 {box} new/", r"names a folder"),
    ("output folder missing", "-r 30 {box} nowhere/out.stl", r"nowhere/out\.stl: No such file or directory"),
    ("replacing its input, fold", "-r 5 part.stl part.stl", r"overlap itself"),
    ("replacing its input, damaged", "-r 30 part.stl part.stl", r"expected a number"),
    ("scratch copy, no TMPDIR", "-r 30 - out.stl", r"scratch folder .*\(from TMPDIR\) cannot hold a copy of \(standard input\)"),
    ("scratch binary, no TMPDIR", "-r 30 -t 0 --binary - -", r"cannot hold the binary mesh for \(standard output\)"),
]

# What some failures need besides: standard input, files in the case folder
# (None: a folder), TMPDIR naming a folder that does not exist.
FAILURE_SETUP = {
    "too many facets piped": {"stdin": "box"},
    "scratch copy, no TMPDIR": {"stdin": "label", "tmpdir": False},
    "scratch binary, no TMPDIR": {"stdin": "label", "tmpdir": False},
    "replacing its input, fold": {"files": {"part.stl": "box"}},
    "replacing its input, damaged": {"files": {"part.stl": "bad_number"}},
    "output is a folder": {"files": {"outdir": None}},
}

# Usage errors: exit 2, nothing touched.
USAGE = [
    ("-r abc", "-r abc {box} out.stl", r'invalid radius "abc": expected a number'),
    ("-r 25.5mm", "-r 25.5mm {box} out.stl", r"invalid radius"),
    ("-r empty", "-r '' {box} out.stl", r"the tube's size is needed"),
    ("-r 0", "-r 0 {box} out.stl", r'invalid radius "0": a tube radius of 0'),
    ("-r 1e39", "-r 1e39 {box} out.stl", r'invalid radius "1e39": .*beyond single precision'),
    ("-d abc", "-d abc {box} out.stl", r'invalid diameter "abc"'),
    ("no radius", "{box} out.stl", r"the tube's size is needed"),
    ("two sizes", "-r 30 -d 60 {box} out.stl", r"--radius excludes --diameter"),
    ("--angle 0", "--angle 0 {box} out.stl", r'invalid angle "0"'),
    ("--angle 361", "--angle 361 {box} out.stl", r'invalid angle "361"'),
    ("--inside -r -5", "--inside -r -5 {box} out.stl", r"--inside takes a positive size"),
    ("-t -1", "-r 30 -t -1 {box} out.stl", r"invalid tolerance"),
    ("--max-facets 1.5", "-r 30 --max-facets 1.5 {box} out.stl", r"invalid facet limit"),
    ("--axis z", "-r 30 --axis z {box} out.stl", r'invalid axis "z"'),
    ("--ascii into .3mf", "-r 30 --ascii {box} out.3mf", r'--ascii writes STL, but "out\.3mf"'),
    ("no OUTPUT", "-r 30 {box}", r"OUTPUT is required"),
    ("three paths", "-r 30 {box} out.stl more.stl", r"not expected"),
    ("unknown option", "-r 30 --bend-harder {box} out.stl", r"not expected: --bend-harder"),
]

# Exit 0 with text on standard output, or with a part written.
INFO = [("--help", "--help", r"Usage: tubewrap"), ("--version", "--version", r"tubewrap \d")]
# Facet limits spelled as floats that are whole numbers are accepted.
LIMITS = [
    ("--max-facets 1e7", "-r 30 --max-facets 1e7 {box} out.stl"),
    ("--max-facets 2.5e7", "-r 30 --max-facets 2.5e7 {box} out.stl"),
]


def arguments(template, inputs):
    """The arguments of a template, {key} standing for the built input's path."""
    return [re.sub(r"\{([^}]+)\}", lambda m: inputs[m.group(1)], word) for word in shlex.split(template)]


def failure_cases(inputs):
    for name, template, pattern in FAILURES:
        setup = FAILURE_SETUP.get(name, {})
        files = {"out.stl": EARLIER}
        for file_name, key in setup.get("files", {}).items():
            files[file_name] = inputs[key] if key else None
        stdin = ("pipe", inputs[setup["stdin"]]) if "stdin" in setup else ("null",)
        argv = arguments(template, inputs)
        in_folder = argv[-1] if argv[-1] in files else ""
        tmpdir = setup.get("tmpdir", True)
        yield Case(f"failure {name}", argv, "fail", pattern, files, in_folder, stdin=stdin, tmpdir=tmpdir)
    for name, template, pattern in USAGE:
        files = {"out.stl": EARLIER, "out.3mf": EARLIER}
        yield Case(f"usage {name}", arguments(template, inputs), "usage", pattern, files, "")
    for name, template, pattern in INFO:
        yield Case(f"info {name}", arguments(template, inputs), "info", pattern, {"out.stl": EARLIER}, "")
    for name, template in LIMITS:
        yield Case(f"limit {name}", arguments(template, inputs), "ok", SUMMARY)


# The dialogue: what test.stl is (None: absent), what is typed, whether an
# earlier test3.stl is there, and the outcome.
# A run that converted: the file opened, the echo, the end.
FINISH = r"File detected and open!\nsolid\n[\s\S]*\nendsolid[^\n]*FINISH!\n\Z"
TYPED = {
    "30": b"30\n",
    "nothing (default)": b"",
    "abc (default)": b"abc\n",
    "0": b"0\n",
    "1e-50": b"1e-50\n",
    "1e39": b"1e39\n",
    "blank lines, 25.5mm": b"\n\n  \n25.5mm and more\n",
    "-12.5": b"-12.5\n",
    "30 CR LF": b"30\r\n",
}
DIALOGUE = [
    # test.stl inputs, typed, earlier test3.stl, expect, transcript pattern
    (["label", "label.bin", "box", "box.bin", "gen", "gen.bin", "multi"], ["30"], False, "ok", FINISH),
    (["label"], ["nothing (default)", "abc (default)", "blank lines, 25.5mm", "-12.5", "30 CR LF"], False, "ok", FINISH),
    (["label"], ["30"], True, "ok", FINISH),
    (["label"], ["0", "1e-50"], True, "fail", r"Radius error: a tube radius of 0"),
    (["label"], ["1e39"], True, "fail", r"Radius error: the tube radius is beyond single precision"),
    ([None], ["30"], True, "fail", r"File not found\r?\ntest\.stl: No such file or directory"),
    (["label.3mf"], ["30"], True, "fail", r"Input error: the input is a 3MF package"),
    (["bad_number"], ["30"], True, "fail", r'Input error at line 20: expected a number, found "blah"'),
    (["big_number"], ["30"], True, "fail", r"Input error at line 30: "),
    (["cut_ascii", "empty"], ["30"], True, "fail", r'ends before the end marker "endsolid"'),
    (["bin_short"], ["30"], True, "fail", r"Input error: the binary STL holds 11 of its 12 facets"),
    (["bin_nan"], ["30"], True, "fail", r"Input error at facet \d+: a coordinate is not a finite number"),
    (["bin_short"], ["30"], False, "fail", r"Input error: the binary STL holds"),
]


def dialogue_cases(inputs):
    for keys, typed_names, earlier, expect, pattern in DIALOGUE:
        for key in keys:
            for typed in typed_names:
                files = {"test.stl": inputs[key]} if key else {}
                if earlier:
                    files["test3.stl"] = EARLIER
                suffix = ", earlier test3.stl" if earlier else ""
                yield Case(
                    f"dialogue {key or 'missing'} typed {typed}{suffix}",
                    [],
                    expect,
                    pattern,
                    files,
                    "test3.stl",
                    stdin=("text", TYPED[typed]),
                )
    # test3.stl a folder: the output cannot be made.
    yield Case(
        "dialogue test3.stl is a folder",
        [],
        "fail",
        r'Output error: could not write "test3.stl": Is a directory',
        {"test.stl": inputs["label"], "test3.stl": None},
        "test3.stl",
        stdin=("text", b"30\n"),
    )
    # The console gone (a pipe closed before it is written): the part is
    # written all the same.
    yield Case(
        "dialogue label typed 30, console closed",
        [],
        "ok",
        "",
        {"test.stl": inputs["label"]},
        "test3.stl",
        stdin=("text", b"30\n"),
        stdout="closed",
    )


def all_cases(inputs):
    cases = []
    for make in (bend_cases, form_cases, stream_cases, failure_cases, dialogue_cases):
        cases += list(make(inputs))
    names = [c.name for c in cases]
    if len(set(names)) != len(names):
        raise HarnessError("two cases share a name")
    return cases


# ------------------------------------------------------------------ runs


@dataclasses.dataclass
class Outcome:
    status: int
    stdout: str  # path of the saved bytes
    stderr: bytes  # run time masked
    output: str  # path of the saved output file, "" if there was none
    listing: list  # the case folder after the run
    before: list  # the case folder before it
    scratch: list  # what the run left in TMPDIR
    untouched: dict  # pre-created file -> whether it still holds its bytes


TIME = re.compile(rb", \d+(?:\.\d+)? s$", re.M)


def kind_of(path):
    mode = os.lstat(path).st_mode
    for test, kind in ((stat.S_ISLNK, "link"), (stat.S_ISDIR, "dir"), (stat.S_ISFIFO, "fifo"), (stat.S_ISREG, "file")):
        if test(mode):
            return kind
    return "other"


def listing(folder):
    return [f"{name} ({kind_of(os.path.join(folder, name))})" for name in sorted(os.listdir(folder))]


class NamedPipe(threading.Thread):
    """The harness's end of a named pipe in a case folder: it feeds the tool
    the bytes of source, or keeps what the tool writes in sink."""

    def __init__(self, path, source="", sink=""):
        super().__init__(daemon=True)
        self.path, self.source, self.sink = path, source, sink

    def run(self):
        try:
            # Each open waits for the tool to open the other end.
            if self.source:
                with open(self.path, "wb") as pipe, open(self.source, "rb") as data:
                    shutil.copyfileobj(data, pipe)
            else:
                with open(self.path, "rb") as pipe, open(self.sink, "wb") as kept:
                    shutil.copyfileobj(pipe, kept)
        except BrokenPipeError:
            pass  # the tool stopped reading: its own outcome says why

    def release(self):
        """Once the tool has ended: ends an open it never matched."""
        while self.is_alive():
            try:
                os.close(os.open(self.path, (os.O_RDONLY if self.source else os.O_WRONLY) | os.O_NONBLOCK))
            except OSError:
                pass  # not waiting in its open yet
            self.join(0.05)


def place(folder, files):
    for name, source in files.items():
        path = os.path.join(folder, name)
        if source is None:
            os.mkdir(path)
        elif source is NamedPipe:
            os.mkfifo(path)
        elif isinstance(source, bytes):
            write(path, source)
        else:
            shutil.copyfile(source, path)


def run_side(case, binary, folder, results, side):
    """Runs one build on one case in a fresh folder; keeps what it wrote under results."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    tmpdir = folder + ".tmp"
    shutil.rmtree(tmpdir, ignore_errors=True)
    if case.tmpdir:
        os.makedirs(tmpdir)
    place(folder, case.files)
    before = listing(folder)
    env = dict(os.environ, LC_ALL="C", TMPDIR=tmpdir if case.tmpdir else tmpdir + "-missing")
    env.pop("COLUMNS", None)
    stdout_path = os.path.join(results, side + ".stdout")
    output = ""
    pipes = []
    if case.files.get(case.out) is NamedPipe:
        output = os.path.join(results, side + ".output")
        pipes.append(NamedPipe(os.path.join(folder, case.out), sink=output))
    feeder = None
    kind, *source = case.stdin
    if kind == "fifo":
        pipes.append(NamedPipe(os.path.join(folder, source[1]), source=source[0]))
    for pipe in pipes:
        pipe.start()
    if kind == "pipe":
        feeder = subprocess.Popen(["cat", source[0]], stdout=subprocess.PIPE)
        stdin = feeder.stdout
    elif kind == "file":
        stdin = open(source[0], "rb")
    elif kind == "text":
        stdin = subprocess.PIPE
    else:
        stdin = subprocess.DEVNULL
    with open(stdout_path, "wb") as stdout_file, tempfile.TemporaryFile() as stderr_file:
        to_file = case.stdout == "file"
        tool = subprocess.Popen(
            [binary] + case.argv,
            cwd=folder,
            env=env,
            stdin=stdin,
            stdout=stdout_file if to_file else subprocess.PIPE,
            stderr=stderr_file,
        )
        if kind == "text":
            # A few bytes: the pipe takes them whole, before the tool reads.
            tool.stdin.write(source[0])
            tool.stdin.close()
        elif kind in ("pipe", "file"):
            stdin.close()
        copier = None
        if case.stdout == "closed":
            tool.stdout.close()
        elif not to_file:
            copier = threading.Thread(target=shutil.copyfileobj, args=(tool.stdout, stdout_file))
            copier.start()
        try:
            status = tool.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            tool.kill()
            tool.wait()
            status = "timed out"
        if copier:
            copier.join()
            tool.stdout.close()
        if feeder:
            feeder.wait()
        for pipe in pipes:
            pipe.release()
        stderr_file.seek(0)
        stderr = TIME.sub(b", #.## s", stderr_file.read())
    if not output and case.out and os.path.isfile(os.path.join(folder, case.out)):
        output = os.path.join(results, side + ".output")
        shutil.copyfile(os.path.join(folder, case.out), output)
    untouched = {}
    for name, source in case.files.items():
        path = os.path.join(folder, name)
        if source is None:
            untouched[name] = os.path.isdir(path)
        elif source is NamedPipe:
            untouched[name] = kind_of(path) == "fifo"
        else:
            expected = source if isinstance(source, bytes) else read(source)
            untouched[name] = os.path.isfile(path) and read(path) == expected
    after = listing(folder)
    scratch = listing(tmpdir) if case.tmpdir else []
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(tmpdir, ignore_errors=True)
    return Outcome(status, stdout_path, stderr, output, after, before, scratch, untouched)


def kind_problems(case, o):
    """What in one build's run is not the outcome the case is there for."""
    problems = []
    wanted = {"ok": 0, "info": 0, "fail": 1, "usage": 2}[case.expect]
    if o.status != wanted:
        problems.append(f"exit {o.status}, expected {wanted}")
    on_stdout = case.argv == [] or case.expect == "info"
    text = read(o.stdout) if on_stdout else o.stderr
    if case.pattern and not re.search(case.pattern.encode(), text, re.M):
        where = "standard output" if on_stdout else "messages"
        problems.append(f"{where} lack /{case.pattern}/")
    if o.scratch:
        problems.append("left in TMPDIR: " + ", ".join(o.scratch))
    stdout_size = os.path.getsize(o.stdout)
    expected_listing = set(o.before)
    if case.expect == "ok":
        if case.out:
            if not o.output:
                problems.append(f"no {case.out} written")
            elif os.path.getsize(o.output) == 0 or read(o.output) == EARLIER:
                problems.append(f"{case.out} is empty or as it was")
            elif case.out in case.files and case.files[case.out] is not NamedPipe and o.untouched[case.out]:
                problems.append(f"{case.out} not replaced")
            if case.out not in case.files:
                expected_listing.add(f"{case.out} (file)")
        elif "-" in case.argv and stdout_size == 0:
            problems.append("nothing on standard output")
    else:
        changed = [name for name, same in o.untouched.items() if not same]
        if changed:
            problems.append("changed: " + ", ".join(changed))
        if case.expect == "info" and stdout_size == 0:
            problems.append("nothing on standard output")
    if case.argv and case.expect == "fail" and "-" not in case.argv[-1:] and stdout_size:
        problems.append("wrote on standard output")
    if set(o.listing) != expected_listing:
        extra = sorted(set(o.listing) - expected_listing)
        missing = sorted(expected_listing - set(o.listing))
        problems.append(f"folder left with {extra} and without {missing}")
    return problems


def shown(data, at):
    start = data.rfind(b"\n", 0, at) + 1
    end = data.find(b"\n", at)
    line = data[start : end if end >= 0 else len(data)]
    if len(line) > 70:
        cut = max(0, at - start - 35)
        line = line[cut : cut + 70]
    return repr(line)[1:]


def difference(what, old, new):
    """A short hint at where two byte strings part, or "" where they are the same."""
    if old == new:
        return ""
    at, step = 0, 1 << 16
    while old[at : at + step] == new[at : at + step]:
        at += step
    while at < min(len(old), len(new)) and old[at] == new[at]:
        at += 1
    if b"\0" in old[:4096] + new[:4096]:
        return (
            f"{what} differ at byte {at} ({len(old)} against {len(new)} bytes): "
            f"old {old[at : at + 12]!r} new {new[at : at + 12]!r}"
        )
    line = old.count(b"\n", 0, at) + 1
    return f"{what} differ at line {line}: old {shown(old, at)} new {shown(new, at)}"


def file_difference(what, old, new):
    if not old or not new:
        if old == new:
            return ""
        return f"{what}: old {'present' if old else 'absent'}, new {'present' if new else 'absent'}"
    if filecmp.cmp(old, new, shallow=False):
        return ""
    return difference(what, read(old), read(new))


def compare(case, old, new):
    hints = []
    if old.status != new.status:
        hints.append(f"exit {old.status} against {new.status}")
    hints.append(file_difference("standard output", old.stdout, new.stdout))
    hints.append(difference("messages", old.stderr, new.stderr))
    hints.append(file_difference(case.out or "output", old.output, new.output))
    if old.untouched != new.untouched:
        hints.append(f"pre-created files kept {old.untouched} against {new.untouched}")
    if old.listing != new.listing:
        hints.append(f"folder {old.listing} against {new.listing}")
    if old.scratch != new.scratch:
        hints.append(f"TMPDIR {old.scratch} against {new.scratch}")
    hints += ["old: " + p for p in kind_problems(case, old)]
    hints += ["new: " + p for p in kind_problems(case, new)]
    return [h for h in hints if h]


def run_case(index, case, old, new, runs, keep):
    """The hints at how the builds differ on one case; with keep, what a
    differing case wrote stays in its results folder."""
    folder = os.path.join(runs, f"case{index:03d}")
    results = folder + ".results"
    os.makedirs(results)
    hints = []
    try:
        outcomes = [run_side(case, binary, folder, results, side) for binary, side in ((old, "old"), (new, "new"))]
        hints = compare(case, *outcomes)
        if keep and hints:
            for outcome, side in zip(outcomes, ("old", "new")):
                write(os.path.join(results, side + ".stderr"), outcome.stderr)
            write(os.path.join(results, "case"), f"{case}\n".encode())
    except OSError as error:
        hints = [f"the case could not be run: {error}"]
    finally:
        if not (keep and hints):
            shutil.rmtree(results, ignore_errors=True)
    return [hint if len(hint) <= 240 else hint[:237] + "..." for hint in hints]


def check_binary(path):
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise HarnessError(f"{path}: not an executable file")
    version = subprocess.run(
        [path, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT
    )
    if version.returncode != 0 or not version.stdout.startswith(b"tubewrap"):
        raise HarnessError(f"{path} --version did not name tubewrap: {version.stdout[:100]!r}")
    return os.path.abspath(path)


def main():
    parser = argparse.ArgumentParser(description="Compares two builds of tubewrap byte for byte.")
    parser.add_argument("old", metavar="OLD_TUBEWRAP")
    parser.add_argument("new", metavar="NEW_TUBEWRAP")
    parser.add_argument("--keep", action="store_true", help="keep the inputs and what differing cases wrote")
    parser.add_argument("--verbose", action="store_true", help="name every case, passed or not")
    parser.add_argument("--jobs", type=int, default=3, help="cases run at once (default 3)")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="compare_builds.")
    try:
        old, new = check_binary(args.old), check_binary(args.new)
        inputs, notes = build_inputs(os.path.join(scratch, "in"), old, scratch)
        cases = all_cases(inputs)
        runs = os.path.join(scratch, "runs")
        os.makedirs(runs)
        pool = concurrent.futures.ThreadPoolExecutor(max(1, args.jobs))
        try:
            futures = [pool.submit(run_case, i, case, old, new, runs, args.keep) for i, case in enumerate(cases)]
            results = [f.result() for f in futures]
        finally:
            # On Ctrl-C, only the cases already running finish.
            pool.shutdown(cancel_futures=True)
    except HarnessError as error:
        print(f"compare_builds: {error}", file=sys.stderr)
        return 2
    finally:
        if args.keep:
            print(f"compare_builds: scratch folder kept in {scratch}", file=sys.stderr)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    failed = 0
    for index, (case, hints) in enumerate(zip(cases, results)):
        if hints:
            failed += 1
            kept = f" (case{index:03d}.results)" if args.keep else ""
            print(f"FAIL {case.name}{kept}: " + "; ".join(hints))
        elif args.verbose:
            print(f"ok   {case.name}")
    for note in notes:
        print(f"note: {note}")
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)

#!/usr/bin/env python3
"""Holds the README's examples of the tool's output to what the tool says.

The README marks each example with an HTML comment, which GitHub does not
show, naming the command that makes it:

    <!-- output: COMMAND -->
        the next code block (indented or fenced) is all that COMMAND
        writes, standard error and output together; a line "..." in the
        block stands for any number of lines. A first line "$ COMMAND"
        shows the command, and must be the one run.
    <!-- rows:
    COMMAND
    - why this row is not made here
    -->
        one line for each row of the next table: the message in the row's
        first code span is one whole line of what its COMMAND writes.
    <!-- quote "START": COMMAND -->
        the code span beginning with START, in the paragraph or list item
        just above, is a line of what COMMAND writes, or part of one where
        it does not begin with "tubewrap: ".
    <!-- options: COMMAND -->
        the next table's first column lists exactly the options that
        COMMAND (the help) lists.
    <!-- file: NAME          then the file's lines, then -->
    <!-- make:               then lines of bash, then -->
        fixtures: each file is written, then each make runs (in the
        README's order) in a folder that holds them and the sample parts
        (examples/, and each of its files beside them).

In a message, "..." stands for any text and a word "N" for a number; the
summary's run time is masked on both sides. Each COMMAND runs in bash, in
a fresh copy of the fixtures' folder, with the tool under test first on
PATH as "tubewrap", no standard input, TMPDIR unset and LC_ALL=C; the
scratch folder's path is taken out of what it writes. Two helpers are on
PATH beside it: "unprivileged COMMAND..." runs it as nobody where the
check runs as root (so that permissions hold), and "full_tmp 'LINE'" runs
a line of bash with /tmp a tmpfs of 64 KiB. A COMMAND that begins with
"[root] " needs root (a mount); run as another user it is skipped, and
said so.

Prints each example that differs (the README's place, the command, what
the README shows and what the tool wrote) and ends with a count; exits 1
on any difference, 2 when it cannot run.

    tools/check_readme TUBEWRAP [--readme FILE] [--keep]
"""

import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

RUN_TIMEOUT = 120
# Commands run at once: the machine is shared.
JOBS = 3
# Of a block's differences, as many as a reader takes in.
DIFF_LINES = 40
SHOWN_LINES = 12

MARKER = re.compile(
    r'^(\s*)<!--\s*(output|rows|quote|options|file|make)\b\s*(?:"([^"]*)")?\s*:\s?(.*)$'
)
OTHER_MARKER = re.compile(r"^\s*<!--\s*([a-z][a-z ]*?)\s*:")
SUMMARY_TIME = re.compile(r"(, )\d+\.\d\d s$")

UNPRIVILEGED = """#!/bin/sh
# As nobody where the check runs as root, so that permissions hold.
if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
fi
exec "$@"
"""

# The tool is opened before /tmp is covered, since it may lie there; the
# command keeps the working folder it had, which the mount does not move.
FULL_TMP = """#!/usr/bin/env bash
# Runs a line of bash with /tmp a tmpfs of 64 KiB, in a mount namespace of
# its own (needs root).
set -euo pipefail
exec unshare --mount --propagation private -- bash -c '
exec 3<"$(command -v tubewrap)"
mount -t tmpfs -o size=64k tmpfs /tmp
tubewrap() { /proc/self/fd/3 "$@"; }
eval "$1"' full_tmp "$1"
"""


class HarnessError(Exception):
    pass


class Example:
    """One marked example: where it is, what runs, what the README shows."""

    def __init__(self, kind, line, command, shown, start=None):
        self.kind = kind  # "output", "row", "quote" or "options"
        self.line = line  # of the README, where the example is shown
        self.command = command
        self.shown = shown  # the block's lines, the row's span, or the quote's spans
        self.start = start  # a quote's START


# ---------------------------------------------------------------- reading


def comment_body(lines, at, rest):
    """The comment's text from its first line's rest, and the line after it."""
    if "-->" in rest:
        return [rest.split("-->", 1)[0].rstrip()], at + 1
    body = [rest] if rest.strip() else []
    at += 1
    while at < len(lines):
        if "-->" in lines[at]:
            before = lines[at].split("-->", 1)[0]
            if before.strip():
                body.append(before)
            return body, at + 1
        body.append(lines[at])
        at += 1
    raise HarnessError("the comment does not end")


def next_content(lines, at):
    while at < len(lines) and not lines[at].strip():
        at += 1
    return at


def code_block(lines, at, indent):
    """The line number of the first line of the code block at `at` (fenced,
    or indented 4 past `indent`), and its lines."""
    at = next_content(lines, at)
    if at == len(lines):
        raise HarnessError("no code block follows")
    first = lines[at]
    fence = re.match(r"^(\s*)(```+|~~~+)", first)
    if fence:
        strip = len(fence.group(1))
        block = []
        for line in lines[at + 1 :]:
            if line.strip().startswith(fence.group(2)):
                return at + 2, block
            block.append(line[strip:])
        raise HarnessError("the fenced block does not end")
    depth = indent + 4
    if len(first) - len(first.lstrip(" ")) < depth:
        raise HarnessError("no code block follows")
    block = []
    for line in lines[at:]:
        if line.strip() and len(line) - len(line.lstrip(" ")) < depth:
            break
        block.append(line[depth:])
    while block and not block[-1].strip():
        block.pop()
    return at + 1, block


def table_cells(line):
    """A table row's cells, split at the pipes that are not escaped."""
    cells = re.split(r"(?<!\\)\|", line.strip())
    return [cell.strip().replace("\\|", "|") for cell in cells[1:-1]]


def table_rows(lines, at):
    """(line number, first cell) of each row of the table at `at`."""
    at = next_content(lines, at)
    if at + 1 >= len(lines) or not lines[at].lstrip().startswith("|"):
        raise HarnessError("no table follows")
    if not re.match(r"^\s*\|[\s|:-]+\|\s*$", lines[at + 1]):
        raise HarnessError("the table has no line under its header")
    rows = []
    at += 2
    while at < len(lines) and lines[at].lstrip().startswith("|"):
        rows.append((at + 1, table_cells(lines[at])[0]))
        at += 1
    return rows


def first_span(cell):
    found = re.search(r"`([^`]+)`", cell)
    return found.group(1) if found else None


def quoted_spans(lines, at):
    """The code spans of the paragraph or list item ending above line `at`."""
    while at > 0 and re.match(r"^\s*<!--.*-->\s*$", lines[at - 1]):
        at -= 1  # the quotes above this one
    first = at
    while first > 0:
        above = lines[first - 1]
        if not above.strip() or "-->" in above or above.lstrip().startswith("|"):
            break
        first -= 1
        if re.match(r"^\s*(?:[-*+]|\d+\.)\s", above):
            break
    text = " ".join(line.strip() for line in lines[first:at])
    return re.findall(r"`([^`]+)`", text)


def read_readme(path):
    """The examples, the fixtures' files and the make steps of the README."""
    with open(path, encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    examples, files, makes = [], [], []
    at = 0
    while at < len(lines):
        marker = MARKER.match(lines[at])
        if not marker:
            other = OTHER_MARKER.match(lines[at])
            if other:
                raise HarnessError(f"{path}:{at + 1}: an unknown marker {other.group(1)!r}")
            at += 1
            continue
        indent, kind, start, rest = marker.groups()
        where = at + 1
        try:
            if kind == "file":
                name, body = rest.strip(), []
                at += 1
                while at < len(lines) and lines[at].strip() != "-->":
                    body.append(lines[at])
                    at += 1
                files.append((name, "\n".join(body) + "\n"))
                at += 1
                continue
            body, at = comment_body(lines, at, rest)
            text = "\n".join(line.strip() for line in body)
            if kind == "make":
                makes.append((where, "\n".join(body)))
            elif kind == "output":
                block_line, block = code_block(lines, at, len(indent))
                examples.append(Example("output", block_line, text, block))
            elif kind == "options":
                rows = table_rows(lines, at)
                examples.append(Example("options", rows[0][0], text, [cell for _, cell in rows]))
            elif kind == "quote":
                if start is None:
                    raise HarnessError('a quote names no "START"')
                spans = [span for span in quoted_spans(lines, where - 1) if span.startswith(start)]
                examples.append(Example("quote", where - 1, text, spans, start))
            elif kind == "rows":
                commands = [line.strip() for line in body if line.strip()]
                rows = table_rows(lines, at)
                if len(commands) != len(rows):
                    raise HarnessError(
                        f"{len(commands)} commands for the {len(rows)} rows of the table below"
                    )
                for command, (row_line, cell) in zip(commands, rows):
                    span = first_span(cell)
                    if span is None:
                        raise HarnessError(f"the row at line {row_line} shows no message")
                    examples.append(Example("row", row_line, command, span))
        except HarnessError as error:
            raise HarnessError(f"{path}:{where}: {error}") from None
    return examples, files, makes


# ---------------------------------------------------------------- comparing


def masked(line):
    return SUMMARY_TIME.sub(r"\1<time> s", line)


def span_pattern(span):
    """The span as a pattern: "..." any text, a word "N" a number."""
    parts = re.split(r"(\.\.\.|\bN\b)", masked(span))
    pattern = ""
    for part in parts:
        if part == "...":
            pattern += ".*"
        elif part == "N":
            pattern += r"\d+"
        else:
            pattern += re.escape(part)
    return re.compile(pattern)


def span_found(span, whole_line, said):
    pattern = span_pattern(span)
    for line in said:
        line = masked(line)
        if pattern.fullmatch(line) if whole_line else pattern.search(line):
            return True
    return False


def block_difference(block, said):
    """None where the lines match, a line "..." standing for any number of
    lines; else where they part: the block's line and the tool's furthest
    line that the block up to it could reach."""
    block = [masked(line) for line in block]
    said = [masked(line) for line in said]
    reach = {0}  # how many lines of `said` the block so far can stand for
    for at, line in enumerate(block):
        before = reach
        if line.strip() == "...":
            reach = set(range(min(reach), len(said) + 1))
        else:
            reach = {k + 1 for k in reach if k < len(said) and said[k] == line}
        if not reach:
            return at, max(before)
    if len(said) in reach:
        return None
    return len(block), max(reach)


def help_options(said):
    options = set()
    for line in said:
        found = re.match(r"^\s+((?:-[a-z],)?--[a-z0-9-]+)", line)
        if found:
            options.update(found.group(1).split(","))
    return options


def listed_options(cells):
    options = set()
    for cell in cells:
        for span in re.findall(r"`([^`]+)`", cell):
            options.update(re.findall(r"(?<![\w-])--?[a-z0-9][a-z0-9-]*", span))
    return options


# ---------------------------------------------------------------- running


class Scratch:
    """The folder the commands run in: the tool, its helpers and the fixtures."""

    def __init__(self, keep):
        parent = tempfile.gettempdir()
        if os.geteuid() == 0 and not os.stat(parent).st_mode & stat.S_IXOTH:
            parent = "/tmp"  # where nobody, whom "unprivileged" runs as, can reach
        self.root = tempfile.mkdtemp(prefix="check_readme.", dir=parent)
        self.keep = keep

    def prepare(self, tool, files, makes):
        # Readable by nobody, whom "unprivileged" runs as.
        os.chmod(self.root, 0o755)
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.bin)
        shutil.copy(tool, os.path.join(self.bin, "tubewrap"))
        for name, text in (("unprivileged", UNPRIVILEGED), ("full_tmp", FULL_TMP)):
            with open(os.path.join(self.bin, name), "w") as helper:
                helper.write(text)
        for name in os.listdir(self.bin):
            os.chmod(os.path.join(self.bin, name), 0o755)
        self.fixtures = os.path.join(self.root, "fixtures")
        os.mkdir(self.fixtures)
        # The sample parts, as in the checkout and beside the fixtures.
        examples = os.path.join(REPO, "examples")
        shutil.copytree(examples, os.path.join(self.fixtures, "examples"))
        for name in sorted(os.listdir(examples)):
            shutil.copy(os.path.join(examples, name), self.fixtures)
        for name, text in files:
            path = os.path.join(self.fixtures, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as fixture:
                fixture.write(text)
        for line, script in makes:
            status, said = self.run(script, self.fixtures, strict=True)
            if status != 0:
                raise HarnessError(f"the make step at line {line} failed:\n" + "\n".join(said))
        for folder, subfolders, names in os.walk(self.root):
            for name in subfolders:
                os.chmod(os.path.join(folder, name), 0o755)
            for name in names:
                path = os.path.join(folder, name)
                os.chmod(path, os.stat(path).st_mode | stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k != "TMPDIR"}
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env["LC_ALL"] = "C"
        return env

    def run(self, command, folder, strict=False):
        """The status and the lines that the command writes, the folder's path taken out."""
        try:
            done = subprocess.run(
                ["bash", "-euo", "pipefail", "-c", command] if strict else ["bash", "-c", command],
                cwd=folder,
                env=self.environment(),
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT,
                timeout=RUN_TIMEOUT,
            )
        except subprocess.TimeoutExpired:
            return None, [f"(no end after {RUN_TIMEOUT} s)"]
        text = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        real = os.path.realpath(folder)
        for path in {folder, real}:
            text = text.replace(path + "/", "").replace(path, ".")
        text = text.replace(self.root, "<scratch>")
        said = text.split("\n")
        if said and said[-1] == "":
            said.pop()
        return done.returncode, said

    def run_case(self, number, command):
        folder = os.path.join(self.root, f"case{number}")
        shutil.copytree(self.fixtures, folder)
        os.chmod(folder, 0o755)
        try:
            return self.run(command, folder)
        finally:
            if not self.keep:
                make_removable(folder)
                shutil.rmtree(folder, ignore_errors=True)

    def close(self):
        if self.keep:
            print(f"check_readme: the scratch folder is kept: {self.root}")
        else:
            make_removable(self.root)
            shutil.rmtree(self.root, ignore_errors=True)


def make_removable(folder):
    """Gives back write permission that a command took from its folders."""
    for path, subfolders, _ in os.walk(folder):
        for name in subfolders:
            inner = os.path.join(path, name)
            if not os.path.islink(inner):
                os.chmod(inner, 0o755)


def check(example, number, scratch, readme):
    """None where the README shows what the tool says, else the report."""
    status, said = scratch.run_case(number, example.command)
    head = [
        f"{readme}:{example.line}: {example.kind} differs",
        f"  command: {example.command}",
        f"  exit status: {status}",
    ]
    if example.kind == "output":
        shown, first = example.shown, example.line
        if shown and shown[0].startswith("$ "):  # the command as typed
            if shown[0][2:] != example.command:
                return head + [f"  the block shows: {shown[0][2:]}"]
            shown, first = shown[1:], first + 1
        parting = block_difference(shown, said)
        if parting is None:
            return None
        at, k = parting
        report = head + [
            f"  {readme}:{first + at}: " + (shown[at] if at < len(shown) else "(the block's end)"),
            f"  the tool's line {k + 1}: " + (said[k] if k < len(said) else "(its end)"),
        ]
        if any(line.strip() == "..." for line in shown):
            return report  # a diff would list every line the "..." stands for
        shown, said = [masked(line) for line in shown], [masked(line) for line in said]
        diff = list(difflib.unified_diff(shown, said, "README", "tool", lineterm="", n=2))
        if len(diff) > DIFF_LINES:
            diff = diff[:DIFF_LINES] + [f"(and {len(diff) - DIFF_LINES} lines more)"]
        return report + ["  " + line for line in diff]
    if example.kind == "options":
        listed, helped = listed_options(example.shown), help_options(said)
        if listed == helped:
            return None
        report = head
        if helped - listed:
            report.append("  --help has, the table lacks: " + " ".join(sorted(helped - listed)))
        if listed - helped:
            report.append("  the table has, --help lacks: " + " ".join(sorted(listed - helped)))
        return report
    if example.kind == "quote":
        if len(example.shown) != 1:
            return head + [f'  {len(example.shown)} code spans above begin with "{example.start}"']
        shown = example.shown[0]
    else:
        shown = example.shown
    whole_line = example.kind == "row" or shown.startswith("tubewrap: ")
    if span_found(shown, whole_line, said):
        return None
    return head + [f"  README:  {shown}"] + tool_lines(shown, said)


def tool_lines(shown, said):
    """What the tool wrote, for a message it did not: its nearest line,
    then its lines but blank ones, the first and the last few."""
    lines = [line for line in said if line.strip()]
    if not lines:
        return ["  tool:    (nothing)"]
    nearest = difflib.get_close_matches(shown, lines, n=1, cutoff=0.5)
    report = [f"  nearest: {nearest[0]}"] if nearest else []
    if len(lines) > SHOWN_LINES:
        left_out = len(lines) - SHOWN_LINES
        lines = lines[:2] + [f"(and {left_out} lines more)"] + lines[2 - SHOWN_LINES :]
    return report + [f"  tool:    {lines[0]}"] + [f"           {line}" for line in lines[1:]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tool", help="the built tubewrap")
    parser.add_argument(
        "--readme", default=os.path.join(REPO, "README.md"), help="another file to check"
    )
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    arguments = parser.parse_args()
    readme = arguments.readme
    if os.path.dirname(os.path.abspath(readme)) == REPO:
        readme = os.path.basename(readme)
    if not os.access(arguments.tool, os.X_OK):
        print(f"check_readme: {arguments.tool} is not a program to run", file=sys.stderr)
        return 2
    try:
        examples, files, makes = read_readme(arguments.readme)
        if not examples:
            raise HarnessError(f"{readme} marks no example")
    except HarnessError as error:
        print(f"check_readme: {error}", file=sys.stderr)
        return 2
    root = os.geteuid() == 0
    skipped, runs = [], []
    for example in examples:
        if example.command.startswith("- "):
            skipped.append(f"{readme}:{example.line}: not made here: {example.command[2:]}")
        elif example.command.startswith("[root] ") and not root:
            skipped.append(f"{readme}:{example.line}: needs root: {example.command[7:]}")
        else:
            example.command = example.command.removeprefix("[root] ")
            runs.append(example)
    differing = 0
    scratch = Scratch(arguments.keep)
    try:
        scratch.prepare(arguments.tool, files, makes)
        with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
            reports = pool.map(lambda run: check(run[1], run[0], scratch, readme), enumerate(runs))
            for report in reports:  # in the README's order
                if report is not None:
                    differing += 1
                    print("\n".join(report))
    except HarnessError as error:
        print(f"check_readme: {error}", file=sys.stderr)
        return 2
    finally:
        scratch.close()
    for line in skipped:
        print(f"check_readme: skipped {line}")
    print(
        f"check_readme: {len(runs) - differing} examples as the tool says them, "
        f"{differing} differ, {len(skipped)} skipped"
    )
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())

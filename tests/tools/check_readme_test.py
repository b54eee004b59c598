#!/usr/bin/env python3
"""tools/check_readme against small READMEs whose verdicts are known: it
passes what the tool says, reports each stale example with the tool's
words, and refuses marks it cannot follow.

    tests/tools/check_readme_test.py TUBEWRAP
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(REPO, "tools", "check_readme.py")
TOOL = None  # from the command line


def check(readme_text):
    """The exit status and the lines of check_readme over this README."""
    with tempfile.TemporaryDirectory() as folder:
        readme = os.path.join(folder, "README.md")
        with open(readme, "w", encoding="utf-8") as out:
            out.write(textwrap.dedent(readme_text))
        done = subprocess.run(
            [sys.executable, CHECK, TOOL, "--readme", readme],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=300,
        )
        said = (done.stdout + done.stderr).replace(readme, "README.md")
        return done.returncode, said.splitlines()


# Each kind of mark, as the tool says it. The block's "..." stands for the
# facets' echo, the row's "N" for a line number, the quote's time is
# masked, and the folder's path is taken out of the last row's message.
SOUND = """\
    # A part

    <!-- output: tubewrap -r 30 -t 0 box.stl out.stl && cat out.stl | head -n 3 -->
        $ tubewrap -r 30 -t 0 box.stl out.stl && cat out.stl | head -n 3
        tubewrap: 12 facets read, 12 written, radius 30, 9.99 s
        solid
        ...
            outer loop 

    A summary, e.g. `tubewrap: 12 facets read, 444 written, radius 30, within
    0.01 of the exact bend, 0.00 s`, and a fragment of one: `radius 30, within`.
    <!-- quote "tubewrap: 12": tubewrap -r 30 box.stl out.stl -->
    <!-- quote "radius 30,": tubewrap -r 30 box.stl out.stl -->

    <!-- file: blah.stl
    solid blah
    facet normal 0 0 1 outer loop vertex 0 0 blah
    -->
    <!-- make:
    tubewrap -q -r 30 -t 0 --binary box.stl binary_box.stl
    -->
    <!-- rows:
    cp blah.stl test.stl && echo 30 | tubewrap
    cp binary_box.stl part.stl && truncate -s -50 part.stl && tubewrap -r 30 part.stl out.stl
    - the tool cannot make this one here
    mkdir out && tubewrap -r 30 box.stl "$PWD/out/"
    -->

    | message | meaning |
    |---|---|
    | `Input error at line N: expected a number, found "blah"` | a word |
    | `tubewrap: part.stl: the binary STL holds 11 of its 12 facets` | cut short |
    | `tubewrap: nowhere` | never checked |
    | `tubewrap: out/: names a folder; give a file name` | a folder |
"""


class SoundReadme(unittest.TestCase):
    def test_what_the_tool_says_passes(self):
        status, said = check(SOUND)
        self.assertEqual(
            said,
            [
                "check_readme: skipped README.md:33: not made here: "
                "the tool cannot make this one here",
                "check_readme: 6 examples as the tool says them, 0 differ, 1 skipped",
            ],
        )
        self.assertEqual(status, 0)


class StaleReadme(unittest.TestCase):
    def stale(self, old, new):
        """What the check says of the sound README with `old` made `new`,
        which must differ."""
        status, said = check(SOUND.replace(old, new))
        self.assertEqual(status, 1)
        return said

    def test_a_stale_row_shows_the_command_and_the_tool_s_line(self):
        said = self.stale("holds 11 of its 12", "holds 10 of its 12")
        self.assertEqual(
            said[:6],
            [
                "README.md:32: row differs",
                "  command: cp binary_box.stl part.stl && truncate -s -50 part.stl && "
                "tubewrap -r 30 part.stl out.stl",
                "  exit status: 1",
                "  README:  tubewrap: part.stl: the binary STL holds 10 of its 12 facets",
                "  nearest: tubewrap: part.stl: the binary STL holds 11 of its 12 facets",
                "  tool:    tubewrap: part.stl: the binary STL holds 11 of its 12 facets",
            ],
        )
        self.assertEqual(
            said[-1], "check_readme: 5 examples as the tool says them, 1 differ, 1 skipped"
        )

    def test_a_stale_block_shows_where_it_parts_from_the_tool(self):
        said = self.stale("        solid\n", "        solid box\n")
        self.assertEqual(
            said[:5],
            [
                "README.md:4: output differs",
                "  command: tubewrap -r 30 -t 0 box.stl out.stl && cat out.stl | head -n 3",
                "  exit status: 0",
                "  README.md:6: solid box",
                "  the tool's line 2: solid",
            ],
        )

    def test_dots_stand_for_lines_and_without_them_a_block_differs(self):
        stale = SOUND.replace("        ...\n            outer loop \n", "        ...\n")
        self.assertEqual(check(stale)[0], 0)  # "..." stands for the rest
        said = self.stale("        ...\n", "")
        self.assertIn("  README.md:7:     outer loop ", said)
        # The top's chord, from x = -20 to 20, lies level.
        normal = "facet normal 0.0000000E+000 0.0000000E+000 1.0000000E+000"
        self.assertIn("  the tool's line 3:   " + normal, said)

    def test_a_command_shown_that_is_not_the_one_run_differs(self):
        said = self.stale("        $ tubewrap -r 30 -t 0", "        $ tubewrap -r 31 -t 0")
        self.assertIn(
            "  the block shows: tubewrap -r 31 -t 0 box.stl out.stl && cat out.stl | head -n 3",
            said,
        )

    def test_a_whole_message_quoted_must_be_a_whole_line(self):
        # The summary's start is a part of its line, but a message shown
        # as "tubewrap: ..." is one line in full.
        said = self.stale(
            "within\n    0.01 of the exact bend, 0.00 s`", "within`"
        )
        self.assertIn("  README:  tubewrap: 12 facets read, 444 written, radius 30, within", said)

    def test_a_quote_whose_span_is_gone_differs(self):
        said = self.stale("`radius 30, within`", "radius 30, within")
        self.assertIn('  0 code spans above begin with "radius 30,"', said)

    def test_a_word_n_stands_for_a_number_only(self):
        sound = SOUND.replace("holds 11 of its 12", "holds N of its N")
        self.assertEqual(check(sound)[0], 0)
        said = self.stale("`tubewrap: part.stl:", "`tubewrap: N:")
        self.assertIn("  README:  tubewrap: N: the binary STL holds 11 of its 12 facets", said)


class Options(unittest.TestCase):
    def test_options_the_table_lacks_or_has_besides_help_are_named(self):
        status, said = check(
            """\
            <!-- options: tubewrap --help -->
            | option | |
            |---|---|
            | `-r`, `--radius R`, `--colour` | the tube |
            """
        )
        self.assertEqual(status, 1)
        self.assertEqual(said[0], "README.md:4: options differs")
        self.assertEqual(
            said[3],
            "  --help has, the table lacks: --3mf --along --angle --ascii --at --axis --binary "
            "--center --diameter --engrave --face --faces --fit --help --inside --keep-normals "
            "--max-facets --on-surface --onto --overlap --quiet --tolerance --version "
            "--with-model -d -h -q -t",
        )
        self.assertEqual(said[4], "  the table has, --help lacks: --colour")


class Privileges(unittest.TestCase):
    def test_a_root_command_runs_as_root_and_is_skipped_otherwise(self):
        status, said = check(
            """\
            <!-- rows:
            [root] id -u
            -->

            | user | |
            |---|---|
            | `0` | root |
            """
        )
        self.assertEqual(status, 0)
        if os.geteuid() == 0:
            self.assertEqual(
                said, ["check_readme: 1 examples as the tool says them, 0 differ, 0 skipped"]
            )
        else:
            self.assertEqual(
                said,
                [
                    "check_readme: skipped README.md:7: needs root: id -u",
                    "check_readme: 0 examples as the tool says them, 0 differ, 1 skipped",
                ],
            )

    @unittest.skipUnless(os.geteuid() == 0, "as another user it runs as that user")
    def test_unprivileged_runs_as_nobody_under_root(self):
        status, said = check(
            """\
            <!-- rows:
            unprivileged id -u
            -->

            | user | |
            |---|---|
            | `65534` | nobody |
            """
        )
        self.assertEqual(
            (status, said),
            (0, ["check_readme: 1 examples as the tool says them, 0 differ, 0 skipped"]),
        )


class Refused(unittest.TestCase):
    def test_a_table_with_more_rows_than_commands_is_refused(self):
        status, said = check(
            """\
            <!-- rows:
            tubewrap --version
            -->
            | a | b |
            |---|---|
            | `x` | |
            | `y` | |
            """
        )
        self.assertEqual(status, 2)
        self.assertEqual(
            said, ["check_readme: README.md:1: 1 commands for the 2 rows of the table below"]
        )

    def test_a_readme_that_marks_nothing_is_refused(self):
        self.assertEqual(
            check("# Nothing\n"), (2, ["check_readme: README.md marks no example"])
        )

    def test_an_unknown_mark_is_refused(self):
        self.assertEqual(
            check("<!-- row: tubewrap --version -->\n"),
            (2, ["check_readme: README.md:1: an unknown marker 'row'"]),
        )

    def test_a_make_step_that_fails_is_refused(self):
        status, said = check(
            """\
            <!-- make:
            tubewrap -r 30 missing.stl out.stl
            -->
            <!-- quote "x": tubewrap --version -->
            """
        )
        self.assertEqual(status, 2)
        self.assertEqual(
            said,
            [
                "check_readme: the make step at line 1 failed:",
                "tubewrap: missing.stl: No such file or directory",
            ],
        )


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

#!/usr/bin/env python3
"""The option texts agree wherever they are shown.

  option_texts_test.py QUORVA_CLI MANPAGE.1 SOURCE_ROOT [GUIDE_HTML]

--help of both commands is the option source's text; the manual page and the user
guide hold every option's text; every option either command accepts is in its
source, and every option a source, the README or the guide names is one that a
command accepts.
"""

import glob
import html
import os
import re
import subprocess
import sys
import unittest

CLI, MANPAGE, ROOT = sys.argv[1:4]
GUIDE = sys.argv[4] if len(sys.argv) > 4 else None
sys.path.insert(0, os.path.join(ROOT, "cli", "options"))
import option_texts  # noqa: E402

# One source a command: quorva-cli.txt, quorva-cli-batch.txt (quorva-cli batch), and so on.
SOURCES = {os.path.basename(path)[:-len(".txt")]: option_texts.read_source(path)
           for path in sorted(glob.glob(os.path.join(ROOT, "cli", "options", "*.txt")))}
PREFIX_ARGS = {name: name.split("-")[2:] for name in SOURCES}


def words(text):
    return " ".join(text.split())


def option_name(label):
    return label.split(" ", 1)[0]


def run(args):
    return subprocess.run([CLI] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)


def accepts(command, name):
    # A value after the option: a flag then meets an unexpected argument, which is
    # another error than an unknown option's.
    r = run(PREFIX_ARGS[command] + [name, "x"])
    return "unknown option" not in r.stderr


class OptionTexts(unittest.TestCase):
    def test_help_is_the_source_text(self):
        for name, command in SOURCES.items():
            with self.subTest(command=name):
                r = run(PREFIX_ARGS[name] + ["--help"])
                self.assertEqual(r.returncode, 0)
                expected = option_texts.help_text(command)
                self.assertEqual(r.stdout[:len(expected)], expected)
                self.assertRegex(r.stdout[len(expected):], r"^\nThe user guide: /\S+/index\.html\n$")

    def test_manual_page_holds_every_option(self):
        with open(MANPAGE, encoding="utf-8") as f:
            page = f.read()
        text = re.sub(r"\\f[BIR]", "", page).replace("\\-", "-").replace("\\e", "\\")
        text = words(re.sub(r"^\.(TP|nf|fi|br|PP)$", "", text.replace("\\&", ""), flags=re.M))
        for name, command in SOURCES.items():
            for label, lines in command.options:
                with self.subTest(command=name, option=label):
                    self.assertIn(words(label + " " + " ".join(lines)), text)
            for line in command.usage:
                self.assertIn(words(line.replace("Usage: ", "")), text)

    @unittest.skipUnless(GUIDE, "the user guide is not built")
    def test_guide_holds_every_option(self):
        with open(GUIDE, encoding="utf-8") as f:
            page = f.read()
        text = words(html.unescape(re.sub(r"<[^>]+>", " ", page)))
        # The guide's typography may turn quotes round; compare them plain.
        text = text.replace("\u201c", '"').replace("\u201d", '"').replace("\u2019", "'")
        text = text.replace("\u2018", "'").replace("\u2026", "...")
        for name, command in SOURCES.items():
            for label, lines in command.options:
                with self.subTest(command=name, option=label):
                    self.assertIn(words(label + " " + " ".join(lines)), text)

    def test_accepted_options_are_the_documented_ones(self):
        documented = {name: {option_name(label) for label, _ in c.options
                             if label.startswith("--")} for name, c in SOURCES.items()}
        in_code = set()
        for path in glob.glob(os.path.join(ROOT, "cli", "*.cpp")):
            with open(path, encoding="utf-8") as f:
                in_code |= set(re.findall(r'"(--[a-z][a-z-]*)', f.read()))
        self.assertTrue(in_code)
        for name in SOURCES:
            for option in sorted(in_code | documented[name]):
                with self.subTest(command=name, option=option):
                    self.assertEqual(accepts(name, option), option in documented[name])

    def test_options_named_in_the_documents_exist(self):
        known = {option_name(label) for c in SOURCES.values() for label, _ in c.options}
        documents = [os.path.join(ROOT, "README.md")] + glob.glob(os.path.join(ROOT, "docs", "**", "*.md"), recursive=True)
        for path in documents:
            named = set()
            with open(path, encoding="utf-8") as f:
                for line in f:
                    # The options of the other tools the recipes call are theirs.
                    if not re.search(r"\b(parallel|SBATCH|cmake|cpack|ctest|pytest)\b", line):
                        named |= set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*[a-z])", line))
            with self.subTest(document=os.path.relpath(path, ROOT)):
                self.assertEqual(sorted(named - known), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

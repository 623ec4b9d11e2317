#!/usr/bin/env python3
"""The built user guide: pandoc reads it without a warning, every link and picture in it
resolves, and every picture the program took of itself is in it and shows something.

  guide_test.py GUIDE_HTML PICTURE_CHECKER PANDOC METADATA CHAPTER...
"""

import html.parser
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

GUIDE, CHECKER, PANDOC, METADATA = sys.argv[1:5]
CHAPTERS = sys.argv[5:]
GUIDE_DIR = os.path.dirname(GUIDE)


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links, self.pictures = set(), [], []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
        if tag in ("img", "link", "script") and (attrs.get("src") or attrs.get("href")):
            self.pictures.append(attrs.get("src") or attrs.get("href"))


def parse():
    parser = Links()
    with open(GUIDE, encoding="utf-8") as f:
        parser.feed(f.read())
    return parser


class Guide(unittest.TestCase):
    def test_pandoc_reads_the_chapters_without_a_warning(self):
        with tempfile.TemporaryDirectory() as folder:
            r = subprocess.run([PANDOC, "--from", "markdown", "--to", "html5", "--standalone",
                                "--toc", "--fail-if-warnings", "--metadata-file", METADATA,
                                "--output", os.path.join(folder, "guide.html")] + CHAPTERS,
                               capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")

    def test_every_link_resolves(self):
        page = parse()
        self.assertGreater(len(page.links), 20)
        for link in page.links + page.pictures:
            with self.subTest(link=link):
                url = urllib.parse.urlsplit(link)
                if url.scheme in ("http", "https", "mailto"):
                    continue  # not fetched: the guide must read without a network
                self.assertEqual(url.scheme, "", link)
                if url.path:
                    self.assertFalse(os.path.isabs(url.path), "the guide must move as a whole")
                    self.assertTrue(os.path.isfile(os.path.join(GUIDE_DIR, url.path)), link)
                if url.fragment:
                    self.assertEqual(url.path, "", "anchors of other files are not checked")
                    self.assertTrue(urllib.parse.unquote(url.fragment) in page.ids,
                                    "no element has the id " + url.fragment)

    def test_every_picture_is_shown_and_not_blank(self):
        page = parse()
        shown = {os.path.normpath(p) for p in page.pictures if p.endswith(".png")}
        taken = {os.path.join("images", name)
                 for name in os.listdir(os.path.join(GUIDE_DIR, "images"))}
        self.assertGreaterEqual(len(taken), 9)
        self.assertEqual(shown, taken)
        r = subprocess.run([CHECKER, "--check"] + [os.path.join(GUIDE_DIR, p) for p in sorted(taken)],
                           capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

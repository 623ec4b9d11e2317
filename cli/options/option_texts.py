#!/usr/bin/env python3
"""Makes the option texts of quorva-cli from cli/options/*.txt, their one source.

  option_texts.py header OUT SOURCE...      the C++ header with each command's --help
  option_texts.py man TEMPLATE OUT SOURCE...  the manual page: each line
                                            '.\\" option-texts: NAME' of the template
                                            becomes the options of the source NAME
  option_texts.py markdown OUT SOURCE...    the user guide's chapter on the options
  option_texts.py help SOURCE               prints what --help shows

A source's name is its file name without .txt (quorva-cli, quorva-cli-batch).
"""

import os
import re
import sys

INDENT = 11  # --help puts an option's text in this column


class Command:
    def __init__(self, name):
        self.name = name
        self.usage = []
        self.about = []
        self.options = []  # (label, [text lines])
        self.notes = []
        self.example = []


def read_source(path):
    command = Command(os.path.splitext(os.path.basename(path))[0])
    target = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            if line.startswith("@option "):
                command.options.append((line[len("@option "):].strip(), []))
                target = command.options[-1][1]
            elif line.startswith("@"):
                section = line[1:].strip()
                if section not in ("usage", "about", "notes", "example"):
                    sys.exit(f"{path}:{number}: unknown section '{line}'")
                target = getattr(command, section)
            elif target is None:
                sys.exit(f"{path}:{number}: text before the first section")
            else:
                if line != line.rstrip():
                    sys.exit(f"{path}:{number}: blanks at the end of the line")
                target.append(line)
    if not command.usage or not command.options:
        sys.exit(f"{path}: needs @usage and at least one @option")
    for label, text in command.options:
        if not text:
            sys.exit(f"{path}: option '{label}' has no text")
    return command


def help_text(command):
    """What --help shows, before the line naming the user guide."""
    out = command.usage + [""] + command.about + [""]
    for label, text in command.options:
        if len(label) < INDENT:
            out.append(label.ljust(INDENT) + text[0])
            rest = text[1:]
        else:
            out.append(label)
            rest = text
        out += [" " * INDENT + line if line else "" for line in rest]
    if command.notes:
        out += [""] + command.notes
    if command.example:
        out += ["", "Example:"] + command.example
    return "\n".join(out) + "\n"


def c_string(text):
    lines = text.splitlines(keepends=True)
    quoted = []
    for line in lines:
        s = line.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
        quoted.append(f'    "{s}"')
    return "\n".join(quoted)


def identifier(name):
    return "k" + "".join(part.capitalize() for part in re.split(r"[^A-Za-z0-9]+", name)) + "Help"


def write_if_changed(path, text):
    # An unchanged output keeps its time, so nothing that depends on it is rebuilt.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def header(commands):
    out = ["// Made by cli/options/option_texts.py from cli/options/*.txt; edit those.",
           "#pragma once", "", "namespace quorva {", ""]
    for c in commands:
        out.append(f"// What {c.name.replace('-batch', ' batch')} --help shows.")
        out.append(f"inline constexpr char {identifier(c.name)}[] =")
        out.append(c_string(help_text(c)) + ";")
        out.append("")
    out.append("}  // namespace quorva")
    return "\n".join(out) + "\n"


def roff_escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    # A line starting with . or ' would be a request.
    if text.startswith(".") or text.startswith("'"):
        text = "\\&" + text
    return text


def roff_label(label):
    name, _, value = label.partition(" ")
    if name.startswith("-"):
        out = "\\fB" + roff_escape(name) + "\\fR"
        if value:
            out += " \\fI" + roff_escape(value) + "\\fR"
        return out
    return "\\fI" + roff_escape(label) + "\\fR"


def man_options(command):
    out = []
    for label, text in command.options:
        out.append(".TP")
        out.append(roff_label(label))
        out += [roff_escape(line.strip()) for line in text if line.strip()]
    return out


def man_synopsis(command):
    out = [".nf"]
    for line in command.usage:
        # "Usage: " and the blanks under it go; the continuation lines keep their place.
        out.append(roff_escape(line[len("Usage: "):]))
    out.append(".fi")
    return out


def man(template, commands):
    by_name = {c.name: c for c in commands}
    out = []
    for line in template.splitlines():
        m = re.fullmatch(r'\.\\" option-(texts|synopsis): (\S+)', line)
        if m:
            if m.group(2) not in by_name:
                sys.exit(f"no option source '{m.group(2)}'")
            command = by_name[m.group(2)]
            out += man_options(command) if m.group(1) == "texts" else man_synopsis(command)
        else:
            out.append(line)
    return "\n".join(out) + "\n"


def md_escape(text):
    # Every ASCII punctuation mark may be escaped in pandoc's Markdown; so none is read as markup.
    return re.sub(r"([\\`*_{}\[\]()#+\-.!<>|~^\"'$&@%=:;,/?])", r"\\\1", text)


def markdown(commands):
    out = ["<!-- Made by cli/options/option_texts.py from cli/options/*.txt; edit those. -->", ""]
    for c in commands:
        # quorva-cli-batch-merge is the command "quorva-cli batch merge".
        title = "quorva-cli" + c.name[len("quorva-cli"):].replace("-", " ")
        out += [f"### Options of `{title}` {{#options-{c.name}}}", ""]
        out += ["```"] + [line[len("Usage: "):] for line in c.usage] + ["```", ""]
        out += [md_escape(" ".join(l.strip() for l in c.about)), ""]
        for label, text in c.options:
            out.append(f"`{label}`")
            paragraph = " ".join(line.strip() for line in text if line.strip())
            out.append(":   " + md_escape(paragraph))
            out.append("")
        if c.notes:
            out += [md_escape(" ".join(l.strip() for l in c.notes if l.strip())), ""]
    return "\n".join(out)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    mode = argv[1]
    if mode == "help":
        sys.stdout.write(help_text(read_source(argv[2])))
    elif mode == "header":
        write_if_changed(argv[2], header([read_source(p) for p in argv[3:]]))
    elif mode == "man":
        with open(argv[2], encoding="utf-8") as f:
            template = f.read()
        write_if_changed(argv[3], man(template, [read_source(p) for p in argv[4:]]))
    elif mode == "markdown":
        write_if_changed(argv[2], markdown([read_source(p) for p in argv[3:]]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

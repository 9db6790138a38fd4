#!/usr/bin/env python3
"""Holds the machine's state headings to the truth.

Each section of the machine's state (machine/reel_controller.h, namespace
state) names in its heading the sources that change it. This reads every
source of the controller (machine/, cabinet/, online/), finds the fields each
one writes (an assignment, an increment, a string changed in place) and
prints every source that writes a section its heading does not name, and
every source a heading names that writes nothing of it. `--list` prints what
each section's heading should say.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "machine" / "reel_controller.h"
SOURCES = sorted(
    p.relative_to(ROOT).as_posix()
    for d in ("machine", "cabinet", "online")
    for p in (ROOT / d).glob("*.cpp")
    if "ReelController::" in p.read_text()
)
# A name declared here is a local of the same name, not the field.
DECLARED = re.compile(r"(?:\b(?:int|double|float|bool|auto|char|std::string)|[&*])\s*$")


def sections():
    """(name, heading sources, fields) for each section, in order."""
    text = HEADER.read_text()
    body = text[text.index("namespace state {") : text.index("}  // namespace state")]
    out = []
    for m in re.finditer(r"((?://[^\n]*\n)+)struct (\w+) \{\n(.*?)\n\};", body, re.S):
        heading, name, fields = m.group(1), m.group(2), m.group(3)
        named = set(re.findall(r"\b((?:machine|cabinet|online)/\w+\.cpp)\b", heading))
        declared = set()
        for line in fields.splitlines():
            line = re.sub(r"//.*", "", line).strip()
            if not line.endswith(";"):
                continue
            line = re.sub(r"=[^,;]*", "", line[:-1])
            words = line.split(None, 1)
            if len(words) == 2:
                declared.update(n.strip() for n in words[1].split(","))
        out.append((name, named, declared))
    return out


def code_of(path):
    """The source without its comments and string literals."""
    text = (ROOT / path).read_text()
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r'"(?:\\.|[^"\\])*"', '""', text)


WRITE = r"(?<![\w.>:]){f}\s*(?:[-+*/]?=(?!=)|\+\+|--|\.(?:clear|push_back|append|assign|reserve|resize)\()" r"|(?:\+\+|--){f}\b"
HELPER = r"(?<![\w.>:])m\.{f}\s*(?:[-+*/]?=(?!=)|\+\+|--)"


def writes(code, f):
    """Whether the code writes the field f."""
    for pattern in (WRITE, HELPER):
        for m in re.finditer(pattern.format(f=re.escape(f)), code):
            if not DECLARED.search(code[max(0, m.start() - 40) : m.start()]):
                return True
    return False


def writers(secs):
    """For each section, the sources that write one of its fields, and which."""
    found = {name: {} for name, _, _ in secs}
    for path in SOURCES:
        code = code_of(path)
        for name, _, fields in secs:
            hit = sorted(f for f in fields if writes(code, f))
            if hit:
                found[name][path] = hit
    return found


def main():
    secs = sections()
    found = writers(secs)
    if "--list" in sys.argv:
        for name, _, _ in secs:
            print(f"{name}:")
            for path, fields in sorted(found[name].items()):
                print(f"  {path}: {' '.join(fields)}")
        return 0
    bad = 0
    for name, named, _ in secs:
        for path in sorted(set(found[name]) - named):
            print(f"{HEADER.relative_to(ROOT)}: section {name}: {path} writes it but the heading does not name it")
            bad = 1
        for path in sorted(named - set(found[name])):
            print(f"{HEADER.relative_to(ROOT)}: section {name}: the heading names {path}, which writes none of it")
            bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main())

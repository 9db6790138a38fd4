#!/usr/bin/env python3
"""Moves code that reaches into the machine onto its declared door.

Tests, benchmarks and fuzzers read the machine's state through `m.view()`
and set it up or run one step through `machine/controller_access.h`
(`inside::state(m)`, `inside::machine(m)`). Code written against the
machine's old public fields does not build; this reads the compiler's
complaints and rewrites each place they name:

    cmake --build build/release -- -k 2>&1 | tee /tmp/build.log
    scripts/through-the-machine-door.py /tmp/build.log

A field that is assigned or stepped goes through inside::state, any other
use of a field through view(), a private step through inside::machine. The
steps it printed must be named in PF_MACHINE_TEST_STEPS. A field changed
in a way it cannot see (through a reference or a pointer, or as the result
of a condition) comes out as view(), and the next build names the place for
a person to make inside::state.
"""
import collections
import re
import sys

COMPLAINT = re.compile(r"^([^:\n]+):(\d+):(\d+): error: ‘([^’]*)’ is (?:inaccessible|private) within this context", re.M)
ASSIGNED = re.compile(r"\s*(?:=(?!=)|\+=|-=|\*=|/=|\+\+|--)")
STEPPED_BEFORE = re.compile(r"(?:\+\+|--)\s*$")
RECEIVER = re.compile(r"((?:\*?\w+(?:\[\w+\])?(?:\.|->))*\w+(?:\[\w+\])?)(\.|->)$")
RECORDS = {"recall"}  # private records the door hands out by name


def rewrite(path, places, steps):
    lines = open(path).read().split("\n")
    for line_no, col, decl in sorted(places, key=lambda p: (p[0], -p[1])):
        line = lines[line_no - 1]
        name = re.search(r"::(\w+)(?:\(|$)", decl).group(1)
        found = [m.start() for m in re.finditer(r"(?<=\.|>)" + name + r"\b", line)]
        if not found:
            print(f"{path}:{line_no}: left for a person: {decl}")
            continue
        at = min(found, key=lambda x: abs(x - (col - 1)))
        receiver = RECEIVER.search(line[:at])
        if not receiver:
            print(f"{path}:{line_no}: left for a person: {decl}")
            continue
        expr, arrow = receiver.group(1), receiver.group(2)
        obj = "*" + expr if arrow == "->" else expr
        before, after = line[: receiver.start()], line[at + len(name) :]
        if "(" not in decl and "pf::state::" in decl:
            if ASSIGNED.match(after) or STEPPED_BEFORE.search(before):
                new = f"inside::state({obj}).{name}"
            else:
                new = f"{expr}{arrow}view().{name}"
        elif name in RECORDS:
            new = f"inside::machine({obj}).{name}()"
        else:
            steps.add(name)
            new = f"inside::machine({obj}).{name}"
        lines[line_no - 1] = before + new + after
    open(path, "w").write("\n".join(lines))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    places = collections.defaultdict(set)
    for path, line, col, decl in COMPLAINT.findall(open(sys.argv[1]).read()):
        places[path].add((int(line), int(col), decl))
    steps = set()
    for path, ps in sorted(places.items()):
        rewrite(path, ps, steps)
    print(f"{len(places)} files rewritten")
    if steps:
        print("steps used (each must be named in PF_MACHINE_TEST_STEPS):", " ".join(sorted(steps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the CTest labels select what doc/developing.md says they do.

    scripts/check-labels.py [BUILD_DIR]

BUILD_DIR (default: build) must hold a full build: CTest lists the tests of
a GoogleTest program only once the program is built. Fails, naming each
test, when a label that the guide names selects no test, when a test
carries none of those labels, when a test that needs the PostgreSQL server
is not labelled `postgres` (so that `ctest -LE postgres` would start one),
or when a `failover` test is not labelled `postgres` as well.
"""
import json
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
GUIDE = ROOT / "doc" / "developing.md"
# The guide's paragraph that names the labels runs from the first phrase to
# the second.
PARAGRAPH = re.compile(r"Every CTest test carries a label(.*?)runs all that needs no server",
                       re.DOTALL)
SERVER_FIXTURE = "postgres_server"


def guide_labels():
    paragraph = PARAGRAPH.search(GUIDE.read_text())
    if paragraph is None:
        sys.exit(f"{GUIDE}: the paragraph that names the labels is not there")
    return sorted(set(re.findall(r"`([a-z]+)`", paragraph.group(1))))


def listed_tests(build_dir):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = {}
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        tests[test["name"]] = properties
    return tests


def problems(labels, tests):
    found = []
    for label in labels:
        if not any(label in p.get("LABELS", []) for p in tests.values()):
            found.append(f"the label {label} selects no test")
    for name, properties in sorted(tests.items()):
        carried = properties.get("LABELS", [])
        if not set(carried) & set(labels):
            found.append(f"{name}: none of the guide's labels (it has {carried or 'none'})")
        needs_server = SERVER_FIXTURE in properties.get("FIXTURES_REQUIRED", [])
        if (needs_server or "failover" in carried) and "postgres" not in carried:
            found.append(f"{name}: needs a PostgreSQL server but is not labelled postgres")
    return found


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    labels = guide_labels()
    tests = listed_tests(build_dir)
    found = problems(labels, tests)
    for problem in found:
        print(problem)
    if found:
        return 1
    counts = ", ".join(
        f"{label} {sum(label in p.get('LABELS', []) for p in tests.values())}" for label in labels)
    print(f"every label selects what doc/developing.md says: {counts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Reads a ctest JUnit report and prints a ctest -R expression that selects the
tests that ended with the given skip exit code (display tests that could not
reach the X server); prints nothing when there are none."""
import re
import sys
import xml.etree.ElementTree as ET


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: unreached_tests.py REPORT.xml EXIT_CODE")
    marker = "SKIP_RETURN_CODE=" + sys.argv[2]
    names = []
    for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
        skipped = case.find("skipped")
        if skipped is not None and skipped.get("message") == marker:
            names.append(case.get("name"))
    if names:
        print("^(" + "|".join(re.escape(n) for n in names) + ")$")


if __name__ == "__main__":
    main()

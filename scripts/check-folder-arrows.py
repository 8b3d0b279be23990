#!/usr/bin/env python3
"""Keeps the includes between the folders of source/ running one way.

Each folder has a level; a file may include a header of its own folder or of
a folder on a lower level, never one on its own level or above:

    common <- engine <- irlibrary <- processor <- editor <- plugin, standalone

The one arrow the other way is the framework's idiom: the processor's
createEditor makes the editor (processor/PluginProcessor.cpp includes
editor/PluginEditor.h).

    check-folder-arrows.py SOURCE_DIR   checks SOURCE_DIR (exit 1 on a wrong arrow)
    check-folder-arrows.py --self-test  checks the checker on small trees
"""

import os
import re
import sys
import tempfile

LEVELS = {
    "common": 0,
    "engine": 1,
    "irlibrary": 2,
    "processor": 3,
    "editor": 4,
    "plugin": 5,
    "standalone": 5,
}

# (including file, included header): arrows allowed against the levels.
EXCEPTIONS = {
    ("processor/PluginProcessor.cpp", "editor/PluginEditor.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".c", ".inl")


def wrong_arrows(source_dir):
    """Every include in source_dir that breaks the levels, as readable lines."""
    problems = []

    for folder in sorted(os.listdir(source_dir)):
        path = os.path.join(source_dir, folder)

        if not os.path.isdir(path):
            continue

        if folder not in LEVELS:
            problems.append(f"source/{folder}: a folder with no level (add it to LEVELS in {os.path.basename(__file__)})")
            continue

        for root, _, files in os.walk(path):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue

                file_path = os.path.join(root, name)
                relative = os.path.relpath(file_path, source_dir).replace(os.sep, "/")

                with open(file_path, encoding="utf-8", errors="replace") as f:
                    text = f.read()

                for included in INCLUDE.findall(text):
                    target = included.split("/")[0] if "/" in included else folder

                    if target == folder or target not in LEVELS:
                        continue   # its own folder, or a header from outside source/

                    if LEVELS[target] < LEVELS[folder] or (relative, included) in EXCEPTIONS:
                        continue

                    below = sorted(f for f, level in LEVELS.items() if level < LEVELS[folder])
                    problems.append(f"source/{relative} includes {included}: {folder} may include "
                                    + (", ".join(below) if below else "no other folder"))

    return problems


def self_test():
    """A table of small trees and whether the check must pass them."""
    cases = [
        ("a lower folder", {"irlibrary/A.cpp": '#include "engine/B.h"'}, True),
        ("its own folder, with and without the folder's name",
         {"engine/A.cpp": '#include "engine/B.h"\n#include "B.h"'}, True),
        ("the framework's idiom", {"processor/PluginProcessor.cpp": '#include "editor/PluginEditor.h"'}, True),
        ("headers from outside source/", {"common/A.h": '#include <juce_core/juce_core.h>\n#include "fftw3.h"'}, True),
        ("an upward arrow", {"irlibrary/A.h": '#include "processor/ParameterTable.h"'}, False),
        ("an upward arrow indented", {"engine/A.cpp": '  #  include "irlibrary/IRSelection.h"'}, False),
        ("a folder on the same level", {"plugin/A.cpp": '#include "standalone/B.h"'}, False),
        ("the idiom from another file", {"processor/StateDocument.cpp": '#include "editor/PluginEditor.h"'}, False),
        ("a folder with no level", {"newfolder/A.h": ""}, False),
    ]

    failures = 0

    for name, files, should_pass in cases:
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text + "\n")

            passed = not wrong_arrows(root)

        if passed != should_pass:
            failures += 1
            print(f"FAIL {name}: the check {'passed' if passed else 'refused'} it")

    print(f"{len(cases) - failures} of {len(cases)} cases as expected")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()

    if len(argv) != 2:
        print(__doc__)
        return 2

    problems = wrong_arrows(argv[1])

    for line in problems:
        print(line)

    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

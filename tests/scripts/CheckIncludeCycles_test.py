#!/usr/bin/env python3
"""scripts/check-include-cycles over small trees written to a temporary directory."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-include-cycles")

# Each case: the files of the tree, the expected exit status, lines the output must hold and
# lines it must not.
CASES = {
    "two-way pair, the files on each side": dict(
        files={
            "src/Modules/Device/Dev.h": '#include "Modules/Stream/Grab.h"\n',
            "src/Modules/Device/Dev.cpp": '#include "Modules/Device/Dev.h"\n',
            "src/Modules/Stream/Grab.h": "#pragma once\n",
            "src/Modules/Stream/Grab.cpp": '#include "Modules/Stream/Grab.h"\n'
                                           '  #  include "Modules/Device/Dev.h"\n',
            "src/Modules/Stream/Start.cpp": '#include <Modules/Device/Dev.h>\n',
        },
        status=1,
        present=[
            "include cycle: Modules/Device <-> Modules/Stream",
            "  Modules/Device -> Modules/Stream:",
            "    Modules/Device/Dev.h includes Modules/Stream/Grab.h",
            "  Modules/Stream -> Modules/Device:",
            "    Modules/Stream/Grab.cpp includes Modules/Device/Dev.h",
            "    Modules/Stream/Start.cpp includes Modules/Device/Dev.h",
        ],
        absent=["Dev.cpp includes"]),
    "a pair through an include relative to the file's folder": dict(
        files={
            "src/log/Writer.cpp": '#include "platform/Os.h"\n',
            "src/platform/Os.h": "#pragma once\n",
            "src/platform/Os.cpp": '#include "../log/Writer.h"\n',
            "src/log/Writer.h": "#pragma once\n",
        },
        status=1,
        present=["include cycle: log <-> platform",
                 "    platform/Os.cpp includes log/Writer.h"]),
    "a longer cycle, one file per step": dict(
        files={
            "src/Modules/Base/Registry.h": '#include "Modules/Device/Handle.h"\n',
            "src/Modules/Device/Handle.h": '#include "Modules/System/Manager.h"\n',
            "src/Modules/System/Manager.h": '#include "Modules/Base/Registry.h"\n',
        },
        status=1,
        present=["include cycle: Modules/Base -> Modules/Device -> Modules/System -> Modules/Base",
                 "  Modules/Base/Registry.h includes Modules/Device/Handle.h",
                 "  Modules/Device/Handle.h includes Modules/System/Manager.h",
                 "  Modules/System/Manager.h includes Modules/Base/Registry.h"],
        absent=["<->"]),
    "one-way layers, public headers and folders of their own": dict(
        files={
            "src/platform/Os.h": "#pragma once\n",
            "src/log/Log.h": '#include "platform/Os.h"\n#include "Tessaro/ZtErrorCode.h"\n',
            "src/Modules/Base/Common.h": '#include "log/Log.h"\n#include "platform/Os.h"\n',
            "src/Modules/Stream/Owner.h": '#include "Modules/Base/Common.h"\n',
            "src/Modules/Stream/Grab.cpp": '#include "Modules/Stream/Owner.h"\n#include <string>\n',
            "src/Modules/Device/Dev.h": '#include "Modules/Stream/Owner.h"\n',
            "src/Tessaro/Export.cpp": '#include "Modules/Device/Dev.h"\n#include "Tessaro/ZtErrorCode.h"\n',
            "src/Tessaro/Missing.cpp": '#include "Modules/Gone/Gone.h"\n',
            "src/Top.cpp": '#include "Modules/Device/Dev.h"\n',
            "src/Modules/Device/Dev.cpp": '#include "Top.h"\n',
            "src/Top.h": "#pragma once\n",
            "src/Modules/Device/notes.txt": '#include "Tessaro/Export.cpp"\n',
            "include/Tessaro/ZtErrorCode.h": '#include "Modules/Device/Dev.h"\n',
            "src/Modules/Base/Old.cpp": '// #include "Modules/Device/Dev.h"\n',
        },
        status=0,
        present=["check-include-cycles: the subsystems of src/ include one another one way"],
        absent=["include cycle"]),
    "a tree without src/": dict(files={"README": "nothing\n"}, status=2, present=[]),
}


class CheckIncludeCycles(unittest.TestCase):
    def test_cases(self):
        for name, case in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in case["files"].items():
                    full = os.path.join(root, path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "w", encoding="utf-8") as out:
                        out.write(text)
                run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True,
                                     timeout=60)
                output = run.stdout + run.stderr
                self.assertEqual(run.returncode, case["status"], output)
                lines = output.splitlines()
                for line in case["present"]:
                    self.assertIn(line, lines, output)
                for text in case.get("absent", []):
                    self.assertNotIn(text, output)


if __name__ == "__main__":
    unittest.main()

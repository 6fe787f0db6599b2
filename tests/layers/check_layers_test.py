#!/usr/bin/env python3
"""scripts/check-layers run over small trees of its own: a clean one, and the
same tree with one change each that must be reported (or must not be).

    check_layers_test.py <check-layers>
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/check-layers").resolve()

README = """\
# A map

## The layers, from the bottom

| Layer | Name | What it holds | Modules |
|---|---|---|---|
| 1 | Low | the bottom | `low`, `peer`, `net` |
| 2 | High | above it | `high` |

## Modules, by what they serve

- `low/`: the bottom, with `low/inner/`.
- `peer/`: beside it.
- `net/`: beside it too.
- `high/`: above them.
"""

# Each module a library of one source and one header; high links low.
CLEAN = {
    "README.md": README,
    "low/CMakeLists.txt": "ovel_module(low)\n",
    "low/low.h": "#pragma once\n",
    "low/low.cpp": '#include "low/low.h"\n#include "inner/part.h"\n#include <sys/stat.h>\n',
    "low/inner/part.h": '#pragma once\n#include "../low.h"\n',
    "peer/CMakeLists.txt": "ovel_module(peer)\n",
    "peer/peer.h": "#pragma once\n",
    "net/CMakeLists.txt": "ovel_module(net)\n",
    "net/net.h": "#pragma once\n",
    "high/CMakeLists.txt": "ovel_module(high DEPS ovel::low)\n",
    "high/high.h": '#pragma once\n#include "low/low.h"\n',
    "high/high.cpp": '#include "high/high.h"\n',
}


def run(files: dict):
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "src"
        for name, text in files.items():
            path = src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr



class CheckLayers(unittest.TestCase):
    def test_the_clean_tree_keeps_its_layers(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn("4 modules keep their layers", out)

    def test_every_way_of_naming_a_module_above_or_unlinked_is_read(self):
        cases = [
            # (what, the change, the breach it must report)
            ("a quoted include of a module above",
             {"low/low.cpp": '#include "high/high.h"\n'},
             "low/low.cpp (layer 1) includes high/ (layer 2)"),
            ("an angle include of a module above",
             {"low/low.cpp": "#include <high/high.h>\n"},
             "low/low.cpp (layer 1) includes high/ (layer 2)"),
            ("a relative include of a module above",
             {"low/low.cpp": '#include "../high/high.h"\n'},
             "low/low.cpp (layer 1) includes high/ (layer 2)"),
            ("a relative include from a folder inside the module",
             {"low/inner/part.h": '#pragma once\n#  include "../../high/high.h"\n'},
             "low/inner/part.h (layer 1) includes high/ (layer 2)"),
            ("an angle include of a module not linked",
             {"high/high.cpp": "#include <peer/peer.h>\n"},
             "high/high.cpp includes peer/, which high does not link"),
            ("a relative include of a module not linked",
             {"high/high.cpp": '#include "../peer/peer.h"\n'},
             "high/high.cpp includes peer/, which high does not link"),
            ("a link above by the plain target name",
             {"low/CMakeLists.txt": "ovel_module(low)\ntarget_link_libraries(ovel_low PRIVATE ovel_high)\n"},
             "low (layer 1) links high (layer 2)"),
            ("a link above through a generator expression",
             {"low/CMakeLists.txt": "ovel_module(low DEPS $<LINK_ONLY:ovel_high>)\n"},
             "low (layer 1) links high (layer 2)"),
            ("a link above made from the other module's file",
             {"high/CMakeLists.txt": "ovel_module(high DEPS ovel::low)\ntarget_link_libraries(ovel_low PUBLIC ovel_high)\n"},
             "low (layer 1) links high (layer 2)"),
            ("links that go round by plain names",
             {"low/CMakeLists.txt": "ovel_module(low DEPS ovel_peer)\n",
              "peer/CMakeLists.txt": "ovel_module(peer DEPS ovel_low)\n"},
             "the links go round: low -> peer -> low"),
        ]
        for what, edits, breach in cases:
            with self.subTest(what):
                files = dict(CLEAN)
                files.update(edits)
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(breach, out.splitlines())

    def test_what_is_not_a_module_of_src_is_not_read_as_one(self):
        cases = [
            # A system header whose folder shares a module's name: src/ has no such file.
            ("a system header in a folder named like a module",
             {"high/high.cpp": '#include "high/high.h"\n#include <net/if.h>\n'}),
            # Beside the file first, as the compiler looks: inner/part.h is low's own.
            ("a quoted include found beside the file",
             {"low/low.cpp": '#include "inner/part.h"\n'}),
            ("a module's target named in a comment only",
             {"low/CMakeLists.txt": "# not ovel_high, nor ovel::high\novel_module(low)\n"}),
            ("a function whose name begins like a target",
             {"low/CMakeLists.txt": "ovel_module(low)\novel_target_defaults(ovel_low)\n"}),
        ]
        for what, edits in cases:
            with self.subTest(what):
                files = dict(CLEAN)
                files.update(edits)
                code, out = run(files)
                self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)

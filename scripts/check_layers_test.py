#!/usr/bin/env python3
"""Runs check_layers.py over small trees made in a temporary folder, with the
project's own layer table, and holds it to what it prints and returns."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layers.py")
TABLE = os.path.join(HERE, "..", "src", "layers.txt")

# A tree that keeps to the table: each file includes its own folder's header
# and headers of layers under it, directly under and far under.
CLEAN = {
    "src/core/error.h": "#pragma once\n",
    "src/codec/json.h": '#pragma once\n#include "core/error.h"\n',
    "src/pipeline/transport.h": '#pragma once\n#include "codec/json.h"\n',
    "src/gateway/gateway.h": '#pragma once\n#include "pipeline/transport.h"\n',
    "src/service/client.h": '#pragma once\n#include "pipeline/transport.h"\n',
    "src/cli/run_context.h": '#pragma once\n#include "service/client.h"\n',
    "src/cli/run_context.cpp": ('#include "cli/run_context.h"\n\n#include <string>\n'
                                '#include "gateway/gateway.h"\n'),
    "src/output/table.h": '#pragma once\n#include "cli/run_context.h"\n',
    "src/commands/registry.h": '#pragma once\n#include "output/table.h"\n#include "core/error.h"\n',
    "src/docs/reference.h": '#pragma once\n#include "commands/registry.h"\n',
    "src/main.cpp": '#include "docs/reference.h"\n#include "cli/run_context.h"\n',
    "emulator/values.h": '#pragma once\n#include "codec/json.h"\n',
    "emulator/server.cpp": ('#include "values.h"\n#include "gateway/gateway.h"\n'
                            '#include "service/client.h"\n'),
}


def run_check(files, table=None):
    """(exit status, standard output, standard error) of the check over a tree
    of `files` ({path: text}) with the project's table or `table`."""
    root = tempfile.mkdtemp(prefix="check_layers_test.")
    try:
        os.makedirs(os.path.join(root, "src"))
        if table is None:
            shutil.copy(TABLE, os.path.join(root, "src", "layers.txt"))
        else:
            with open(os.path.join(root, "src", "layers.txt"), "w") as f:
                f.write(table)
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True,
                              timeout=60)
        return done.returncode, done.stdout, done.stderr
    finally:
        shutil.rmtree(root)


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_table_passes(self):
        self.assertEqual(run_check(CLEAN), (0, "", ""))

    def test_an_include_that_points_up_or_sideways_fails_naming_file_and_line(self):
        cases = [
            # (file, its text, the one fault printed)
            ("src/cli/envelope.cpp", '#include "cli/run_context.h"\n\n #  include "output/table.h"\n',
             "src/cli/envelope.cpp:3: frame may not include output/table.h (output)"),
            ("src/core/strings.h", '#pragma once\n#include "codec/json.h"\n',
             "src/core/strings.h:2: core may not include codec/json.h (codec)"),
            ("src/gateway/signer.h", '#include "service/client.h"\n',
             "src/gateway/signer.h:1: gateway may not include service/client.h (service)"),
            ("src/service/records.h", '#include "gateway/gateway.h"\n',
             "src/service/records.h:1: service may not include gateway/gateway.h (gateway)"),
            ("src/docs/page.cpp", '#include "main.cpp"\n',
             "src/docs/page.cpp:1: docs may not include main.cpp (programs)"),
            ("emulator/store.cpp", '#include "values.h"\n#include "commands/registry.h"\n',
             "emulator/store.cpp:2: emulator may not include commands/registry.h (commands)"),
            ("src/codec/xml.h", '#include "server.cpp"\n',
             "src/codec/xml.h:1: server.cpp is found nowhere"),
            ("src/extra/thing.cpp", '#include "core/error.h"\n',
             "src/extra: folder in no layer (add a row to src/layers.txt)"),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path):
                self.assertEqual(run_check({**CLEAN, path: text}), (1, fault + "\n", ""))

    def test_a_commented_include_is_no_include(self):
        self.assertEqual(run_check({**CLEAN, "src/core/x.h": '// #include "output/table.h"\n'}),
                         (0, "", ""))

    def test_every_fault_of_a_tree_is_named(self):
        status, out, _ = run_check({
            **CLEAN,
            "src/pipeline/retry.h": '#include "service/client.h"\n#include "cli/run_context.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), [
            "src/pipeline/retry.h:1: pipeline may not include service/client.h (service)",
            "src/pipeline/retry.h:2: pipeline may not include cli/run_context.h (frame)",
        ])

    def test_a_table_that_is_not_bottom_to_top_is_refused(self):
        cases = [
            ("core src/core codec\ncodec src/codec\n",
             "core is over codec, which has no row above this one"),
            ("core src/core\ncore src/codec core\n", "layer core has a row already"),
            ("core src/core\ncodec src/core core\n", "folder src/core belongs to core"),
        ]
        for table, reason in cases:
            with self.subTest(table=table):
                status, out, err = run_check({"src/core/a.h": ""}, table)
                self.assertEqual((status, out), (2, ""))
                self.assertIn(reason, err)


if __name__ == "__main__":
    unittest.main()

"""The include check on small trees built by each case: a tree that keeps the layers passes, and
an include that runs up a layer or across one, a folder in no layer and a README that does not
name the layers are each reported in one sentence."""

import pathlib
import tempfile
import unittest

import include_layers
from include_layers import LAYERS, layer_line

# A source of each folder that includes only its own folder and the layer below it.
CLEAN = {
    "base/result.h": "#pragma once\n#include <string>\n",
    "library/tree.cpp": '#include "library/tree.h"\n#include "base/result.h"\n',
    "git/status.cpp": '#include "git/status.h"\n#include "library/tree.h"\n#include <git2.h>\n',
    "main/app.cpp": '#include "git/status.h"\n#include "publish/publish_post.h"\n',
    "shell/gtk_shell.cpp": '#include "main/app.h"\n#include "base/result.h"\n',
}


class IncludeLayers(unittest.TestCase):
    def tree(self, sources, readmes=True):
        """A src/ folder with every folder of LAYERS, its READMEs and `sources`."""
        root = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        for name, folders in LAYERS:
            for folder in folders:
                (root / folder).mkdir()
                if readmes:
                    (root / folder / "README.md").write_text(f"# {folder}\n\nThe layers, {layer_line(name)}\n")
        if readmes:
            (root / "README.md").write_text(f"# src\n\nThe folders stand in layers,\n{layer_line()}\n")
        for path, text in sources.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        return root

    def test_a_tree_whose_includes_run_down_passes(self):
        self.assertEqual(include_layers.violations(self.tree(CLEAN)), [])

    def test_an_include_up_a_layer_or_across_one_is_named_with_both_layers(self):
        cases = [
            ("base/json.h", '#include "library/tree.h"\n',
             'src/base/json.h includes "library/tree.h": up from base (base) to lower modules (library)'),
            ("git/push.cpp", '#  include <publish/publish_post.h>  // for the post\n',
             'src/git/push.cpp includes "publish/publish_post.h": up from modules (git) to publish (publish)'),
            ("main/commands/git_commands.cpp", '#include "shell/gtk_shell.h"\n',
             'src/main/commands/git_commands.cpp includes "shell/gtk_shell.h": up from main (main) to shell (shell)'),
            ("medium/medium_client.cpp", '#include "ghost/ghost_client.h"\n',
             'src/medium/medium_client.cpp includes "ghost/ghost_client.h": across modules, from medium to ghost'),
            ("grammar/release_config.h.in", '#include "statistics/day_key.h"\n',
             'src/grammar/release_config.h.in includes "statistics/day_key.h": across modules, from grammar to statistics'),
        ]
        for path, text, sentence in cases:
            with self.subTest(path=path):
                self.assertEqual(include_layers.violations(self.tree({**CLEAN, path: text})), [sentence])

    def test_lines_that_are_no_include_are_not_read(self):
        text = ('// #include "shell/gtk_shell.h"\n'
                'const char* kHint = "#include \\"main/app.h\\"";\n'
                '#include "own_neighbour.h"\n')
        self.assertEqual(include_layers.violations(self.tree({**CLEAN, "library/names.cpp": text})), [])

    def test_a_folder_in_no_layer_and_a_file_outside_every_folder_are_named(self):
        root = self.tree({**CLEAN, "printing/page.cpp": '#include "shell/gtk_shell.h"\n', "loose.cpp": ""})
        self.assertEqual(include_layers.violations(root), [
            "src/printing is in no layer: add it to LAYERS in tests/layers/include_layers.py",
            "src/loose.cpp is in no folder of src/, so in no layer",
        ])

    def test_the_readmes_must_name_the_layers_with_their_own_in_bold(self):
        root = self.tree(CLEAN)
        (root / "git" / "README.md").write_text(f"# git\n\n{layer_line('main')}\n")
        (root / "shell" / "README.md").unlink()
        own = {name: layer_line(name) for name, _ in LAYERS}
        self.assertEqual(include_layers.violations(root), [
            f"src/git/README.md does not name the layers {own['modules']}",
            f"src/shell/README.md does not name the layers {own['shell']}",
        ])
        self.assertIn("**modules**", own["modules"])

    def test_the_command_ends_in_failure_on_an_upward_include(self):
        root = self.tree({**CLEAN, "library/tree.h": '#include "main/app.h"\n'})
        self.assertEqual(include_layers.main(["include_layers.py", str(root)]), 1)
        self.assertEqual(include_layers.main(["include_layers.py", str(self.tree(CLEAN))]), 0)


if __name__ == "__main__":
    unittest.main()

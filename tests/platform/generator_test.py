"""A mistake in a schema is reported with its file, table and field."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

GENERATOR = Path(__file__).resolve().parents[2] / "platform/codegen/generate.py"
TABLE = '[widget]\nkey = ["id"]\nfields.id = "u32"\n'

# What follows TABLE in the file, and how the message goes on after the file's name.
MISTAKES = {
    'fields.size = "u33"': "widget.size: unknown type 'u33'",
    'fields.size = "u32[many]"': "widget.size: cannot read the type",
    'fields.size = 4': "widget.size: must be a table of settings",
    'fields.size = { type = "u32", defualt = 1 }': "widget.size: unknown setting 'defualt'",
    'fields.trans_id = "u32"': "widget.trans_id: the object header has a member of this name",
    'fields.owner = { type = "ref", to = ["gadget"] }': "widget.owner: unknown table 'gadget'",
    'fields.copy = { type = "u32", from = "id", mirror = "id" }': "widget.copy: 'id' is not a ref",
    'callbacks.delete = "flag, thing"': "widget.callbacks.delete: unknown argument 'thing'",
    'dispatch = "twice"': "widget: 'dispatch' must be one of",
    'npu_field = "npu"': "widget: 'npu' must be a field",
    'id = 400': "widget: id 400 is taken, or is not between",
    'fields.size = ': "Invalid value (at line 4",
}


def generate(schema):
    with tempfile.TemporaryDirectory() as directory:
        Path(directory, "toys").mkdir()
        Path(directory, "toys/widget.toml").write_text(schema + "\n")
        return subprocess.run([sys.executable, "-B", GENERATOR, directory, Path(directory, "out")],
                              capture_output=True, text=True)


class Generator(unittest.TestCase):
    def test_a_sound_schema_is_accepted(self):
        self.assertEqual(generate(TABLE).returncode, 0)

    def test_a_mistake_is_one_line_that_names_its_place(self):
        for mistake, message in MISTAKES.items():
            with self.subTest(mistake):
                run = generate(TABLE + mistake)
                self.assertEqual(run.returncode, 1)
                self.assertIn(f"toys/widget.toml: {message}", run.stderr)
                self.assertEqual(len(run.stderr.splitlines()), 1)


if __name__ == "__main__":
    unittest.main()

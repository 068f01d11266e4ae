"""Turns the schemas into C++: generate.py SCHEMA_DIRECTORY OUTPUT_DIRECTORY"""

import sys
from pathlib import Path

from descriptions import catalogue_source, subsystem_source
from headers import descriptor_header, record_header, table_header
from schema import SchemaError, read_schema


def generated_files(schema):
    files = {"catalogue.cpp": catalogue_source(schema)}
    files |= {f"include/tables/{name}.h": table_header(table) for name, table in schema.tables.items()}
    files |= {f"include/records/{name}.h": record_header(record) for name, record in schema.records.items()}
    files |= {f"include/rdesc/{name}.h": descriptor_header(kind) for name, kind in schema.descriptor_kinds.items()}
    for subsystem in {table.subsystem for table in schema.tables.values()}:
        tables = [table for table in schema.tables.values() if table.subsystem == subsystem]
        files[f"{subsystem}_tables.cpp"] = subsystem_source(schema, tables)
    return files


def write_changed(directory, files):
    """Leaves unchanged files alone, so that nothing is compiled again for them, and removes those of lost schemas."""
    wanted = {directory / name: text for name, text in files.items()}
    for path in directory.rglob("*"):
        if path.is_file() and path not in wanted:
            path.unlink()
    for path, text in wanted.items():
        if not path.exists() or path.read_text() != text:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        write_changed(Path(sys.argv[2]), generated_files(read_schema(Path(sys.argv[1]))))
    except SchemaError as error:
        sys.exit(str(error))


if __name__ == "__main__":
    main()

"""Reads and checks the schema files. docs/schemas.md describes their language."""

import re
import tomllib
from dataclasses import dataclass, field

MAX_NPUS = 8
FIRST_FREE_TABLE_ID = 340

# name: (C++ type, how the framework reads and writes the value)
BASIC_TYPES = {
    **{f"u{bits}": (f"uint{bits}_t", "unsigned_integer") for bits in (8, 16, 32, 64)},
    **{f"i{bits}": (f"int{bits}_t", "signed_integer") for bits in (8, 16, 32, 64)},
    "bool": ("uint8_t", "flag"),
    "ipv4": ("uint32_t", "ipv4"),
    "ipv4_host": ("uint32_t", "ipv4_host"),
    "ipv6": ("ipv6_addr_t", "ipv6"),
    "ipv6_bytes": ("ipv6_bytes_t", "ipv6_bytes"),
    "mac": ("mac_addr_t", "mac"),
    "ref": ("vog_hdl_t", "reference"),
    "handle": ("vog_hdl_t", "handle"),
    "pointer": ("void*", "pointer"),
}

# The callbacks whose arguments and dispatch a table can choose, with the arguments that they have if it does not.
PHASE_ARGUMENTS = {
    **dict.fromkeys(
        ["resolve", "reserve_id", "create", "post_create_action", "post_update_action", "delete", "post_delete_action",
         "delete_independent_hw_resource", "get", "get_first", "get_gt_eq", "get_next", "verify", "eod",
         "update_vog_db_stats_from_rdesc"], "object"),
    **dict.fromkeys(["pre_db_update", "post_db_insert", "update_reserve_id", "update_release_id"], "new, old"),
    **dict.fromkeys(
        ["pre_create_rdesc", "pre_update_rdesc", "post_update_rdesc", "pre_delete_rdesc", "post_delete_rdesc"],
        "rdesc_ctx"),
    "populate_scratchpad": "object, scratchpad",
    "specific_access_fn": "block, object",
    "update": "update_ctx",
    "event": "event_ctx, object",
    "release_id": "release_ctx",
    "delete_action_select": "delete_ctx",
    "async_batch_end_npu_cb": "npu",
    "update_rdesc_from_hw": "descriptor, npu",
    "fill_sdk_show_buffer": "show_ctx",
}
# These follow the table's `dispatch`. The others run once, or on every NPU of the object if they take an NPU.
PROGRAMMING_PHASES = {"create", "update", "delete", "delete_independent_hw_resource", "event", "get", "get_first",
                      "get_gt_eq", "get_next", "verify"}
ARGUMENT_WORDS = {"npu", "flag", "object", "new", "old", "changed_slots", "scratchpad", "block", "descriptor",
                  "update_ctx", "event_ctx", "rdesc_ctx", "release_ctx", "delete_ctx", "show_ctx"}
DISPATCH_MODES = ("once", "per_npu", "every_npu", "every_worker")

POLICY_CHOICES = {"on_failed_create": ("keep", "drop"), "on_failed_update": ("commit", "discard", "discard_and_release")}
POLICY_FLAGS = ("program_after_failed_reserve", "retry_reserves_again", "second_delete_removes",
                "deletes_dropped_create", "update_creates", "queued_updates_apply_at_once",
                "follows_references", "unsafe_to_fuzz")
FIELD_ROLES = ("npu_field", "mask_field", "eod_field", "stats_descriptor_field")
HEADER_MEMBERS = {"obj_flags", "table_id", "request_op", "call_npu", "table_op", "update_sub_kind", "get_options",
                  "trans_id", "obj_hdl", "obj_npu_mask", "stored_copy", "show_options", "spare_word", "show_unit",
                  "create_opt"}


class SchemaError(Exception):
    def __init__(self, where, problem):
        super().__init__(f"{where}: {problem}")


@dataclass
class Type:
    name: str  # of one element
    cxx: str
    kind: str
    dimensions: tuple
    is_list: bool

    @property
    def count(self):
        return self.dimensions[0] if self.dimensions else 1


@dataclass
class Field:
    name: str
    type: Type
    default: int | None = None
    one_shot: bool = False
    server_only: bool = False
    targets: list = field(default_factory=list)  # of a reference: the tables that it may name
    references: list = field(default_factory=list)  # of a mirror: the references that it follows
    sources: dict | str | None = None  # of a mirror: its field in the target, or a field or number for each table


@dataclass
class Callback:
    arguments: tuple
    returns: str
    dispatch: str


@dataclass
class Table:
    name: str
    where: str
    subsystem: str
    key: list
    fields: dict
    callbacks: dict
    options: dict
    id: int | None


@dataclass
class Record:
    name: str
    where: str
    members: dict
    packed: bool


@dataclass
class DescriptorKind:
    name: str
    attributes: dict
    shared: bool
    capacity: int


@dataclass
class Schema:
    tables: dict = field(default_factory=dict)
    records: dict = field(default_factory=dict)
    descriptor_kinds: dict = field(default_factory=dict)


def check_keys(where, entry, allowed):
    if not isinstance(entry, dict):
        raise SchemaError(where, "must be a table of settings")
    for key in entry:
        if key not in allowed:
            raise SchemaError(where, f"unknown setting '{key}'")


def setting(where, entry, name, kind, default):
    value = entry.get(name, default)
    if value is not default and not isinstance(value, kind):
        raise SchemaError(where, f"'{name}' has the wrong kind of value")
    return value


def choice(where, entry, name, choices, default):
    value = entry.get(name, default)
    if value not in choices:
        raise SchemaError(where, f"'{name}' must be one of {', '.join(choices)}")
    return value


def names(where, entry, name):
    value = setting(where, entry, name, (str, list), [])
    return [value] if isinstance(value, str) else value


def read_type(where, text):
    match = re.fullmatch(r"(\w+)(?:\((\d+)\))?((?:\[(?:npu|(?:<=)?\d+)\]){0,2})", str(text))
    if not match:
        raise SchemaError(where, f"cannot read the type '{text}'")
    name, size, brackets = match.groups()
    dimensions = tuple(MAX_NPUS if d == "npu" else int(d) for d in re.findall(r"npu|\d+", brackets))
    if bool(size) != (name in ("string", "bytes")):
        raise SchemaError(where, "string and bytes, and no other types, take a size")
    if size:
        cxx = f"vog::Text<{size}>" if name == "string" else f"std::array<uint8_t, {size}>"
        return Type(name + size, cxx, name, dimensions, "<=" in brackets)
    return Type(name, *BASIC_TYPES.get(name, (name, "record")), dimensions, "<=" in brackets)


def read_field(where, name, entry):
    entry = {"type": entry} if isinstance(entry, str) else entry
    check_keys(where, entry, ("type", "default", "one_shot", "server_only", "to", "from", "mirror"))
    result = Field(
        name, read_type(where, entry.get("type")), setting(where, entry, "default", int, None),
        setting(where, entry, "one_shot", bool, False), setting(where, entry, "server_only", bool, False),
        names(where, entry, "to"), names(where, entry, "from"), setting(where, entry, "mirror", (str, dict), None))
    result.server_only |= result.type.kind == "pointer"
    if bool(result.targets) != (result.type.kind == "reference"):
        raise SchemaError(where, "a ref, and nothing else, names its tables with 'to'")
    if bool(result.references) != bool(result.sources):
        raise SchemaError(where, "'mirror' and 'from' go together")
    return result


def read_fields(where, entry, name):
    return {key: read_field(f"{where}.{key}", key, value) for key, value in setting(where, entry, name, dict, {}).items()}


def read_callback(where, phase, entry, table_dispatch):
    entry = {"args": entry} if isinstance(entry, str) else entry
    check_keys(where, entry, ("args", "returns", "dispatch"))
    arguments = tuple(re.findall(r"\w+", setting(where, entry, "args", str, PHASE_ARGUMENTS[phase])))
    for word in arguments:
        if word not in ARGUMENT_WORDS:
            raise SchemaError(where, f"unknown argument '{word}'")
    dispatch = table_dispatch if phase in PROGRAMMING_PHASES else "once"
    if dispatch == "once" and "npu" in arguments:
        dispatch = "every_npu" if table_dispatch in ("every_npu", "every_worker") else "per_npu"
    returns = "nothing" if phase == "specific_access_fn" else "code"
    return Callback(arguments, choice(where, entry, "returns", ("code", "count", "nothing"), returns),
                    choice(where, entry, "dispatch", DISPATCH_MODES, dispatch))


def read_table(where, name, entry, subsystem):
    check_keys(where, entry, ("id", "key", "fields", "dispatch", "callbacks", "scratchpad", "trace_points", "npd_stats",
                              *POLICY_CHOICES, *POLICY_FLAGS, *FIELD_ROLES))
    fields = read_fields(where, entry, "fields")
    for field_name in HEADER_MEMBERS & fields.keys():
        raise SchemaError(f"{where}.{field_name}", "the object header has a member of this name")
    key = names(where, entry, "key")
    if not key:
        raise SchemaError(where, "a table needs a key")
    roles = {role: setting(where, entry, role, str, None) for role in FIELD_ROLES}
    for field_name in (*key, *filter(None, roles.values())):
        if field_name not in fields or fields[field_name].type.dimensions:
            raise SchemaError(where, f"'{field_name}' must be a field with a single value")

    dispatch = choice(where, entry, "dispatch", DISPATCH_MODES, "once")
    chosen = setting(where, entry, "callbacks", dict, {})
    check_keys(f"{where}.callbacks", chosen, PHASE_ARGUMENTS)
    callbacks = {phase: read_callback(f"{where}.callbacks.{phase}", phase, chosen.get(phase, {}), dispatch)
                 for phase in PHASE_ARGUMENTS}
    options = {
        **roles,
        **{policy: choice(where, entry, policy, values, values[0]) for policy, values in POLICY_CHOICES.items()},
        **{flag: setting(where, entry, flag, bool, False) for flag in POLICY_FLAGS},
        "scratchpad": setting(where, entry, "scratchpad", str, None),
        "npd_stats": setting(where, entry, "npd_stats", bool, False),
        "trace_points": names(where, entry, "trace_points"),
    }
    return Table(name, where, subsystem, key, fields, callbacks, options, setting(where, entry, "id", int, None))


def read_record(where, name, entry):
    check_keys(where, entry, ("packed", "fields"))
    return Record(name, where, read_fields(where, entry, "fields"), setting(where, entry, "packed", bool, False))


def read_descriptor_kind(where, name, entry):
    check_keys(where, entry, ("shared", "capacity", "attributes"))
    attributes = read_fields(where, entry, "attributes")
    for attribute in attributes.values():
        if not attribute.type.kind.endswith("integer") or len(attribute.type.dimensions) > 1:
            raise SchemaError(f"{where}.{attribute.name}", "an attribute is an integer or an array of integers")
    return DescriptorKind(name, attributes, setting(where, entry, "shared", bool, False),
                          setting(where, entry, "capacity", int, 0xFFFFFF))


def add(where, known, item):
    if known.setdefault(item.name, item) is not item:
        raise SchemaError(where, "is defined twice")


def read_file(schema, path):
    try:
        document = tomllib.loads(path.read_text())
    except tomllib.TOMLDecodeError as error:
        raise SchemaError(path, error) from None
    for section, read, known in (("record", read_record, schema.records),
                                 ("rdesc", read_descriptor_kind, schema.descriptor_kinds)):
        for name, entry in setting(path, document, section, dict, {}).items():
            add(f"{path}: {name}", known, read(f"{path}: {name}", name, entry))
        document.pop(section, None)
    for name, entry in document.items():
        add(f"{path}: {name}", schema.tables, read_table(f"{path}: {name}", name, entry, path.parent.name))


def mirror_sources(schema, table, mirror):
    """Yields (reference, target table, field name or number) for each place that a mirror field can come from."""
    for reference in mirror.references:
        for target in table.fields[reference].targets:
            source = mirror.sources.get(target) if isinstance(mirror.sources, dict) else mirror.sources
            if isinstance(mirror.sources, dict) and source is not None or source in schema.tables[target].fields:
                yield reference, target, source


def check_mirror(schema, table, mirror):
    where = f"{table.where}.{mirror.name}"
    for reference in mirror.references:
        if reference not in table.fields or not table.fields[reference].targets:
            raise SchemaError(where, f"'{reference}' is not a ref of this table")
    sources = list(mirror_sources(schema, table, mirror))
    if not sources:
        raise SchemaError(where, "no table that it refers to has the mirrored field")
    for _, target, source in sources:
        if isinstance(source, int):
            continue
        if source not in schema.tables[target].fields:
            raise SchemaError(where, f"{target} has no field '{source}'")
        types = (mirror.type, schema.tables[target].fields[source].type)
        if types[0].cxx != types[1].cxx and not all(re.fullmatch(r"u?int\d+_t", each.cxx) for each in types):
            raise SchemaError(where, f"its type does not fit {target}.{source}")


def check_names(schema):
    owners = [(t.where, t.fields) for t in schema.tables.values()] + [(r.where, r.members) for r in schema.records.values()]
    for where, fields in owners:
        for each in fields.values():
            if each.type.kind == "record" and each.type.name not in schema.records:
                raise SchemaError(f"{where}.{each.name}", f"unknown type '{each.type.name}'")
            for target in each.targets:
                if target not in schema.tables:
                    raise SchemaError(f"{where}.{each.name}", f"unknown table '{target}'")
    for table in schema.tables.values():
        if table.options["scratchpad"] not in (None, *schema.records):
            raise SchemaError(table.where, "'scratchpad' must name a record")
        for each in table.fields.values():
            if each.sources:
                check_mirror(schema, table, each)


def table_ids(schema):
    """Each table's id: its fixed one, or else the next above all fixed ones."""
    ids, free = {}, FIRST_FREE_TABLE_ID
    for name, table in sorted(schema.tables.items()):
        if table.id is None:
            ids[name], free = free, free + 1
        elif table.id in ids.values() or not 0 < table.id < FIRST_FREE_TABLE_ID:
            raise SchemaError(table.where, f"id {table.id} is taken, or is not between 1 and {FIRST_FREE_TABLE_ID - 1}")
        else:
            ids[name] = table.id
    return ids


def read_schema(directory):
    schema = Schema()
    for path in sorted(directory.rglob("*.toml")):
        read_file(schema, path)
    check_names(schema)
    return schema

"""Writes the descriptions through which the framework, which knows no table by name, handles them all."""

import math

from headers import ARGUMENTS, RETURN_TYPES
from schema import FIELD_ROLES, POLICY_CHOICES, POLICY_FLAGS, mirror_sources, table_ids


def source(includes, lines):
    return "\n".join(["// Generated from the schemas. Do not edit.", "#define VOG_NO_ACCESSORS",
                      *(f'#include "{name}"' for name in includes), "", *lines, ""])


def boolean(value):
    return "true" if value else "false"


def array(cxx, name, rows):
    """Defines an array and returns (its lines, an expression for a span of it). C++ has no empty arrays."""
    if not rows:
        return [], "{}"
    return [f"constexpr {cxx} {name}[] = {{", *(f"    {row}," for row in rows), "};"], name


class SubsystemSource:
    """The descriptions of one subsystem's tables, with those of the types and callback shapes that they use."""

    def __init__(self, schema):
        self.schema = schema
        self.lines = []
        self.defined = set()

    def first_use(self, name):
        is_new = name not in self.defined
        self.defined.add(name)
        return is_new

    def add_array(self, cxx, name, rows):
        lines, span = array(cxx, name, rows)
        self.lines += lines
        return span

    def type(self, type_):
        name = f"type_{type_.name}"
        if self.first_use(name):
            members = self.schema.records[type_.name].members.values() if type_.kind == "record" else []
            span = self.add_array("MemberSchema", f"members_{type_.name}", [
                f'{{"{m.name}", {self.type(m.type)}, offsetof({type_.cxx}, {m.name}), {math.prod(m.type.dimensions)}, '
                f"{boolean(m.type.dimensions)}}}" for m in members])
            self.lines.append(f'constexpr TypeSchema {name}{{"{type_.name}", Kind::{type_.kind}, sizeof({type_.cxx}), {span}}};')
        return f"&{name}"

    def invoker(self, callback):
        name = "_".join(("call", *callback.arguments, "for", callback.returns))
        if self.first_use(name):
            parameters = ", ".join(ARGUMENTS[w][0].format(object="vog_base_t", scratchpad="void") for w in callback.arguments)
            call = (f"reinterpret_cast<{RETURN_TYPES[callback.returns]} (*)({parameters})>(function)"
                    f"({', '.join(ARGUMENTS[word][1] for word in callback.arguments)})")
            body = f"return {call};" if callback.returns == "code" else f"{call};\n  return result_ok;"
            self.lines.append(f"tuk_gulvatno {name}(void* function, const Arguments& a) {{\n  {body}\n}}")
        return name

    def field(self, table, field):
        shape = "single" if not field.type.dimensions else "list" if field.type.is_list else "array"
        ops = "single_ops" if shape == "single" else "elements_ops"
        columns = field.type.dimensions[1] if len(field.type.dimensions) == 2 else 1
        targets = self.add_array("const char*", f"targets_{table.name}_{field.name}", [f'"{t}"' for t in field.targets])
        return (f'{{"{field.name}", {self.type(field.type)}, &{ops}<{field.type.cxx}>, '
                f"offsetof(srv_{table.name}_st, {field.name}), Shape::{shape}, {field.type.count}, {columns}, "
                f"{boolean(field.name in table.key)}, {boolean(field.one_shot)}, {boolean(field.server_only)}, {targets}}}")

    def mirrors(self, table):
        return [
            f'{{"{mirror.name}", "{reference}", "{target}", '
            + (f"nullptr, {origin}}}" if isinstance(origin, int) else f'"{origin}", 0}}')
            for mirror in table.fields.values() if mirror.sources
            for reference, target, origin in mirror_sources(self.schema, table, mirror)]

    def table(self, table):
        t, record, options = table.name, f"srv_{table.name}_st", table.options
        fields = self.add_array("FieldSchema", f"fields_{t}", [self.field(table, f) for f in table.fields.values()])
        mirrors = self.add_array("MirrorSchema", f"mirrors_{t}", self.mirrors(table))
        phases = self.add_array("PhaseSchema", f"phases_{t}", [
            f'{{Phase::{"delete_" if phase == "delete" else phase}, "{phase}", {self.invoker(callback)}, '
            f"Dispatch::{callback.dispatch}}}" for phase, callback in table.callbacks.items()])
        members = {
            "name": f'"{t}"', "subsystem": f'"{table.subsystem}"', "id": f"&vog_table_id_{t}",
            "record": f"record_ops<{record}, {', '.join(f'&{record}::{name}' for name in table.key)}>",
            "fields": fields, "mirrors": mirrors, "phases": phases,
            **{role: f"&{fields}[{list(table.fields).index(options[role])}]" for role in FIELD_ROLES if options[role]},
            **({"scratchpad_size": f"sizeof({options['scratchpad']})"} if options["scratchpad"] else {}),
            **{policy: f"{policy.title().replace('_', '')}::{options[policy]}" for policy in POLICY_CHOICES},
            **{flag: "true" for flag in POLICY_FLAGS if options[flag]},
        }
        return [f"extern const TableSchema schema_{t};", f"const TableSchema schema_{t}{{",
                *(f"    .{name} = {value}," for name, value in members.items()), "};"]


def subsystem_source(schema, tables):
    parts = SubsystemSource(schema)
    definitions = [line for table in tables for line in parts.table(table)]
    return source(["framework/describe.h", *(f"tables/{table.name}.h" for table in tables)],
                  ["namespace framework {", "namespace {", *parts.lines, "}", *definitions, "}"])


def catalogue_source(schema):
    ids, kinds = table_ids(schema), sorted(schema.descriptor_kinds.values(), key=lambda kind: kind.name)
    lines = [f"extern const int16_t vog_table_id_{name} = {number};"
             for name, number in ids.items() if schema.tables[name].id is None]
    lines += [f"extern const uint8_t rdesc_kind_{kind.name} = {number};" for number, kind in enumerate(kinds)]
    lines += ["namespace framework {", *(f"extern const TableSchema schema_{name};" for name in ids)]
    kind_rows = []
    for kind in kinds:
        attribute_lines, attributes = array("AttributeSchema", f"attributes_{kind.name}", [
            f"{{sizeof({a.type.cxx}), {a.type.count}}}" for a in kind.attributes.values()])
        lines += attribute_lines
        kind_rows.append(f'{{"{kind.name}", {kind.capacity}, {attributes}}}')
    table_lines, tables = array("const TableSchema*", "all_tables", [f"&schema_{name}" for name in ids])
    kind_lines, all_kinds = array("DescriptorSchema", "all_kinds", kind_rows)
    return source(["framework/schema.h"], [
        *lines, *table_lines, *kind_lines,
        f"std::span<const TableSchema* const> table_schemas() {{ return {tables}; }}",
        f"std::span<const DescriptorSchema> descriptor_schemas() {{ return {all_kinds}; }}", "}"])

"""Writes the headers that the table server includes: one a table, a record and a descriptor kind."""

# word: (parameter with {object} for the table's object type, how the framework fills it from its `Arguments`)
ARGUMENTS = {
    "npu": ("uint32_t", "a.npu"),
    "flag": ("uint8_t", "a.flag"),
    "object": ("{object}", "a.object"),
    "new": ("{object}", "a.object"),
    "old": ("{object}", "a.old"),
    "changed_slots": ("uint32_t*", "a.changed_slots"),
    "scratchpad": ("{scratchpad}*", "a.block"),
    "block": ("void*", "a.block"),
    "descriptor": ("uint32_t", "a.descriptor"),
    "update_ctx": ("vog_srv_update_context_t*", "a.update_ctx().get()"),
    "event_ctx": ("tuk_dpd_event_ctx_t*", "a.walk"),
    "rdesc_ctx": ("rdesc_ctx_t*", "a.rdesc_ctx().get()"),
    "release_ctx": ("release_id_ctx_t*", "a.release_ctx().get()"),
    "delete_ctx": ("srv_delete_action_ctx_t*", "a.delete_ctx().get()"),
    "show_ctx": ("vog_sdk_show_ctx_t*", "a.show"),
}
RETURN_TYPES = {"code": "tuk_gulvatno", "count": "uint32_t", "nothing": "void"}

# The callbacks that have one shape in every table.
FIXED_CALLBACKS = """\
EXPORTED tuk_gulvatno srv_{t}_specific_init(void**, uint32_t*);
EXPORTED void srv_{t}_sync_error_handling(vog_sync_err_in_t*, vog_sync_err_out_t*);
EXPORTED void srv_{t}_internal_async_q_err(vog_async_q_err_ctx_t*, uint8_t*);
EXPORTED void srv_{t}_fill_default_async_notif_cb(vog_async_notif_cb_in_p, vog_async_notif_cb_out_p);"""

OPERATIONS = """\
inline srv_{t}_t vog_srv_base_to_{t}(vog_base_t base) {{ return static_cast<srv_{t}_t>(base); }}
inline srv_{t}_t tuk_{t}_ctor(uint32_t = 0) {{ return vog_srv_base_to_{t}(vog_obj_ctor(vog_table_id_{t})); }}
inline void tuk_{t}_dtor(srv_{t}_t o) {{ vog_obj_dtor(o); }}
inline void tuk_{t}_init(srv_{t}_t o) {{ vog_obj_init(o); }}
inline void tuk_{t}_set_key(srv_{t}_t o, const tuk_{t}_key_t& key) {{ o->set_key(key); }}
inline void tuk_srv_{t}_set_key(srv_{t}_t o, const tuk_{t}_key_t& key) {{ o->set_key(key); }}
inline tuk_{t}_key_t tuk_{t}_get_key(const srv_{t}_st* o) {{ return o->get_key(); }}
inline vog_hdl_t tuk_{t}_get_hdl(const srv_{t}_st* o) {{ return o->obj_hdl; }}
inline void tuk_{t}_set_hdl(srv_{t}_t o, vog_hdl_t handle) {{ vog_obj_init(o), o->obj_hdl = handle; }}
inline void tuk_{t}_set_create_opt(srv_{t}_t o, uint8_t option) {{ o->create_opt = option; }}
inline void tuk_{t}_batch_start(srv_{t}_t = nullptr) {{}}
inline tuk_gulvatno tuk_core_{t}_iterator(vog_iterator_cb_t callback, void* context) {{
  return vog_table_iterate(vog_table_id_{t}, callback, context);
}}
inline vog_base_t srv_{t}_get_table_obj_from_get_sdk_ctx(const vog_sdk_show_ctx_t* ctx) {{ return ctx->obj; }}
inline tuk_gulvatno srv_{t}_set_sdk_show_buf(vog_sdk_show_ctx_t* ctx, const char* text) {{
  return vog_sdk_show_set_buf(ctx, text);
}}"""
NPD_STATS = """\
inline uint64_t srv_{t}_npd_stats_get(uint32_t slot, uint32_t npu) {{ return vog_npd_stats_get(vog_table_id_{t}, slot, npu); }}
inline void srv_{t}_npd_stats_set(uint32_t slot, uint32_t npu, uint64_t v) {{ vog_npd_stats_set(vog_table_id_{t}, slot, npu, v); }}
inline void srv_{t}_npd_stats_increment(uint32_t slot, uint32_t npu) {{ vog_npd_stats_add(vog_table_id_{t}, slot, npu, 1); }}
inline void srv_{t}_npd_stats_decrement(uint32_t slot, uint32_t npu) {{ vog_npd_stats_add(vog_table_id_{t}, slot, npu, -1); }}"""
HEADER_GETTERS = {"trans_id": "trans_id", "table_operation": "table_op", "npu_id": "call_npu", "npu_mask": "obj_npu_mask"}


def header(includes, lines):
    return "\n".join(["// Generated from the schemas. Do not edit.", "#pragma once", "",
                      *(f'#include "{name}"' for name in includes), "", *lines, ""])


def record_includes(fields, *more):
    used = {each.type.name for each in fields.values() if each.type.kind == "record"} | set(filter(None, more))
    return [f"records/{name}.h" for name in sorted(used)]


def default_value(field):
    return f"static_cast<{field.type.cxx}>({field.default & 0xFFFFFFFFFFFFFFFF:#x}ULL)"


def record_header(record):
    lines = [f"struct {'__attribute__((packed)) ' if record.packed else ''}{record.name} {{"]
    for member in record.members.values():
        extents = "".join(f"[{size}]" for size in member.type.dimensions)
        values = [] if member.default is None else [default_value(member)] * member.type.count
        lines.append(f"  {member.type.cxx} {member.name}{extents}{{{', '.join(values)}}};")
    return header(["vog/types.h", *record_includes(record.members)], [*lines, "};"])


def field_declaration(field):
    arguments = [str(size) for size in field.type.dimensions]
    if arguments:
        arguments.append("vog::Merge::whole" if field.type.is_list else "vog::Merge::by_element")
    if field.default is not None:
        arguments.append(default_value(field))
    template = ("Field", "Elements", "Matrix")[len(field.type.dimensions)]
    return f"  vog::{template}<{field.type.cxx}> {field.name}{{{', '.join(arguments)}}};"


def accessors(t, field):
    name, cxx = field.name, field.type.cxx
    if name == "key":  # its accessors would be named like those of the whole key
        return
    indices = ["i", "j"][:len(field.type.dimensions)]
    parameters = "".join(f", size_t {index}" for index in indices)
    at = ", ".join(indices)
    read = (".get()", "[i]", "(i, j)")[len(indices)]
    for prefix in (f"tuk_{t}", f"tuk_srv_{t}", f"vog_{t}", f"vog_srv_{t}"):
        yield f"inline {cxx} const& {prefix}_get_{name}(const srv_{t}_st* o{parameters}) {{ return o->{name}{read}; }}"
        yield f"inline bool {prefix}_is_set_{name}(const srv_{t}_st* o{parameters}) {{ return o->{name}.is_set({at}); }}"
        yield f"inline void {prefix}_set_{name}(srv_{t}_t o{parameters}, {cxx} v) {{ o->{name}.edit({at}) = v; }}"
        yield f"inline void {prefix}_clear_{name}(srv_{t}_t o{parameters}) {{ o->{name}.clear({at}); }}"


def table_record(table):
    t, key = table.name, [table.fields[name] for name in table.key]
    yield (f"extern const int16_t vog_table_id_{t};" if table.id is None
           else f"inline constexpr int16_t vog_table_id_{t} = {table.id};")
    yield f"struct tuk_{t}_key_t {{"
    yield from (f"  {member.type.cxx} {member.name}{{}};" for member in key)
    yield "};"
    yield f"struct srv_{t}_st : vog_table_base_st_ {{"
    yield f"  using Key = tuk_{t}_key_t;"
    yield f"  static int16_t own_table_id() {{ return vog_table_id_{t}; }}"
    yield f"  srv_{t}_st() {{ table_id = own_table_id(); }}"
    yield f"  explicit srv_{t}_st(const Key& k) : srv_{t}_st() {{ set_key(k); }}"
    yield f"  void set_key(const Key& k) {{ {' '.join(f'this->{m.name}.set(k.{m.name});' for m in key)} }}"
    yield f"  Key get_key() const {{ return {{{', '.join(f'{m.name}.get()' for m in key)}}}; }}"
    yield from (field_declaration(field) for field in table.fields.values())
    yield "};"
    yield f"using srv_{t}_t = srv_{t}_st*;"


def table_operations(table):
    t = table.name
    yield OPERATIONS.format(t=t)
    if table.options["npd_stats"]:
        yield NPD_STATS.format(t=t)
    for verb in ("get", "get_first", "get_gt_eq", "get_next", "create", "update", "delete"):
        for prefix in (f"tuk_{t}", f"tuk_srv_{t}"):
            yield f"inline tuk_gulvatno {prefix}_{verb}(srv_{t}_t o) {{ return vog_obj_{verb}(o); }}"
    for verb in ("create", "update", "delete"):
        yield (f"inline tuk_gulvatno tuk_{t}_internal_async_{verb}(srv_{t}_t o) "
               f"{{ return vog_obj_queue(o, vog_table_op_{verb}); }}")
    for name, member in HEADER_GETTERS.items():
        if name not in table.fields:
            yield f"inline auto vog_srv_{t}_get_{name}(const srv_{t}_st* o) {{ return o->{member}; }}"


def table_callbacks(table):
    t = table.name
    for phase, callback in table.callbacks.items():
        parameters = ", ".join(
            ARGUMENTS[word][0].format(object=f"srv_{t}_t", scratchpad=table.options["scratchpad"] or "void")
            for word in callback.arguments)
        yield f"EXPORTED {RETURN_TYPES[callback.returns]} srv_{t}_{phase}({parameters});"
        yield f"#define VOG_PARAMETERS_{t}_{phase} {parameters}"
    yield FIXED_CALLBACKS.format(t=t)


def trace_points(table):
    own = [f"VOG_{table.name.upper()}_{kind}__" for kind in ("ERROR", "EVENT", "VERBOSE", "RETRY", "UPDATE")]
    for point in own + table.options["trace_points"]:
        yield f"#ifndef HAVE_{point}\n#define HAVE_{point}\nLTRACE_POINT({point})\n#endif"


def table_header(table):
    includes = ["services/ltrace.h", "vog/context.h", "vog/field.h", *(["vog/stats.h"] if table.options["npd_stats"] else []),
                *record_includes(table.fields, table.options["scratchpad"])]
    lines = [*table_record(table), "", *table_callbacks(table), "", *trace_points(table), "", *table_operations(table), ""]
    # The framework's descriptions of all tables need the records alone, and compile much faster so.
    lines += ["#ifndef VOG_NO_ACCESSORS", *(line for f in table.fields.values() for line in accessors(table.name, f)), "#endif"]
    return header(includes, lines)


def descriptor_header(kind):
    k, number = f"rdesc_{kind.name}", f"rdesc_kind_{kind.name}"
    lines = [f"extern const uint8_t {number};"]
    if kind.shared:
        lines += [
            f"inline tuk_gulvatno {k}_shared_key_alloc(uint32_t* id, const uint32_t* key, uint32_t /*trans*/) "
            f"{{ return vog_rdesc_alloc({number}, key, id); }}",
            f"inline tuk_gulvatno {k}_shared_key_free(uint32_t id, uint32_t /*trans*/) {{ return vog_rdesc_free({number}, id); }}",
            f"inline tuk_gulvatno {k}_get_rdesc_id(const uint32_t* key, uint32_t* id) {{ return vog_rdesc_find({number}, *key, id); }}",
            f"inline uint16_t {k}_get_ref_cnt(uint32_t id) {{ return vog_rdesc_holders({number}, id); }}"]
    else:
        lines += [
            f"inline tuk_gulvatno {k}_alloc(uint32_t* id, uint32_t /*trans*/) {{ return vog_rdesc_alloc({number}, nullptr, id); }}",
            f"inline tuk_gulvatno {k}_free(uint32_t id, uint32_t /*trans*/) {{ return vog_rdesc_free({number}, id); }}"]
    for position, attribute in enumerate(kind.attributes.values()):
        name, cxx = attribute.name, attribute.type.cxx
        parameters, index = ("uint32_t id, uint32_t index", "index") if attribute.type.dimensions else ("uint32_t id", "0")
        at = f"{number}, id, {position}, {index}"
        lines += [f"inline {cxx} {k}_get_{name}({parameters}) {{ return static_cast<{cxx}>(vog_rdesc_get({at})); }}",
                  f"inline bool {k}_is_set_{name}({parameters}) {{ return vog_rdesc_is_set({at}); }}",
                  f"inline void {k}_set_{name}({parameters}, {cxx} value) {{ vog_rdesc_set({at}, value); }}",
                  f"inline void {k}_clear_{name}({parameters}) {{ vog_rdesc_clear({at}); }}"]
    return header(["vog/rdesc.h"], lines)

#include "linecard/catalogue.h"

#include <iomanip>
#include <map>
#include <set>

#include "asic/id_pool.h"
#include "asic/table.h"
#include "linecard/notation.h"
#include "services/settings.h"

namespace linecard {
namespace {

constexpr size_t line_width = 100;
constexpr int name_width = 40;

void print_names(std::ostream& out, const std::string& heading, const std::set<std::string_view>& names) {
  out << heading << " (" << names.size() << ")";
  size_t column = line_width;
  for (const std::string_view name : names) {
    if (column + name.size() >= line_width) {
      out << "\n ";
      column = 1;
    }
    out << " " << name;
    column += 1 + name.size();
  }
  out << "\n\n";
}

template <class Registered>
std::set<std::string_view> names_of() {
  std::set<std::string_view> names;
  for (const Registered* each : Registered::all()) names.insert(each->name());
  return names;
}

void print_row(std::ostream& out, size_t indent, const std::string& name, const std::string& text) {
  out << std::left << std::setw(name_width) << std::string(indent, ' ') + name << " " << text << "\n";
}

void print_members(std::ostream& out, const TypeSchema& type, size_t indent) {
  for (const framework::MemberSchema& member : type.members) {
    print_row(out, indent, member.name,
              member.type->name + (member.is_array ? "[" + std::to_string(member.count) + "]" : ""));
    print_members(out, *member.type, indent + 2);
  }
}

void print_field(std::ostream& out, const FieldSchema& field) {
  std::string text = field.type->name;
  if (field.shape != framework::Shape::single) {
    text += (field.shape == framework::Shape::list ? "[<=" : "[") + std::to_string(field.rows) + "]";
  }
  if (field.columns > 1) text += "[" + std::to_string(field.columns) + "]";
  for (size_t i = 0; i < field.targets.size(); ++i) text += (i == 0 ? " to " : " or ") + std::string(field.targets[i]);
  if (field.one_shot) text += ", one shot";
  if (field.server_only) text += ", server only";
  print_row(out, /*indent=*/2, field.name, text);
  print_members(out, *field.type, /*indent=*/4);
}

const char* dispatch_text(framework::Dispatch dispatch) {
  constexpr const char* texts[] = {"once", "on each NPU of the object", "on every NPU",
                                   "on the worker of each NPU of the object", "on every NPU's worker"};
  return texts[static_cast<size_t>(dispatch)];
}

}  // namespace

void list_tables(std::ostream& out) {
  std::map<std::string, std::set<std::string_view>> subsystems;
  for (const TableSchema* table : framework::table_schemas()) subsystems[table->subsystem].insert(table->name);
  for (const auto& [subsystem, tables] : subsystems) print_names(out, "Tables: " + subsystem, tables);

  std::set<std::string_view> kinds;
  for (const framework::DescriptorSchema& kind : framework::descriptor_schemas()) kinds.insert(kind.name);
  print_names(out, "Hardware tables", names_of<asic::Table>());
  print_names(out, "Id pools", names_of<asic::IdPool>());
  print_names(out, "Descriptor kinds", kinds);
  print_names(out, "Card settings", names_of<services::Setting>());
}

void describe_table(const TableSchema& table, const framework::Card& card, std::ostream& out) {
  out << table.name << " (" << table.subsystem << ", table " << *table.id << ")\n";
  for (const bool in_key : {true, false}) {
    out << (in_key ? "\nKey\n" : "\nFields\n");
    for (const FieldSchema& field : table.fields) {
      if (field.is_key == in_key) print_field(out, field);
    }
  }
  out << "\nCallbacks\n";
  for (const framework::PhaseSchema& phase : table.phases) {
    if (card.exports(*table.id, phase.phase)) print_row(out, /*indent=*/2, phase.name, dispatch_text(phase.dispatch));
  }
}

}  // namespace linecard

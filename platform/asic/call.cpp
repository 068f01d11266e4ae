#include "asic/call.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "asic/journal.h"
#include "services/faults.h"

namespace asic {
namespace {

std::mutex journal_mutex;
std::vector<JournalEntry> journal;
// Set by the host while the library's collection threads make calls.
std::atomic<bool> journal_is_kept = true;

bool is_in_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string_view last_word(std::string_view expression) {
  const auto word_end = std::find_if(expression.rbegin(), expression.rend(), is_in_word);
  return {std::find_if_not(word_end, expression.rend(), is_in_word).base(), word_end.base()};
}

}  // namespace

CallSite::CallSite(std::string_view function_name, std::string_view argument_list) : function(function_name) {
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i <= argument_list.size() && !argument_list.empty(); ++i) {
    const char c = i < argument_list.size() ? argument_list[i] : ',';
    depth += (c == '(' || c == '{') - (c == ')' || c == '}');
    if (c != ',' || depth != 0) continue;
    names.push_back(last_word(argument_list.substr(start, i - start)));
    if (names.back() == "npu") npu_position = names.size() - 1;
    start = i + 1;
  }
}

Call::Call(const CallSite& site, std::span<const Value> arguments) : site_(site), arguments_(arguments) {
  const auto npu = site.npu_position ? std::optional<uint32_t>(arguments[*site.npu_position].number()) : std::nullopt;
  injected_ = services::injected_result(site.function, npu);
}

Values Call::arguments() const {
  Values named;
  for (size_t i = 0; i < arguments_.size(); ++i) named.set(site_.names[i], arguments_[i]);
  return named;
}

int Call::find_selected(const Table& table, uint32_t npu, Key key,
                        std::initializer_list<std::string_view> selecting) const {
  if (!is_npu(npu)) return BCM_E_UNIT;
  const std::optional<Values> entry = table.find(npu, key);
  if (!entry) return BCM_E_NOT_FOUND;
  for (const std::string_view name : selecting) {
    const auto named = std::ranges::find(site_.names, name);
    if (named == site_.names.end())
      throw std::logic_error(std::string(site_.function) + " names no " + std::string(name));
    const Value* held = entry->find(name);
    if (held == nullptr || *held != arguments_[named - site_.names.begin()]) return BCM_E_NOT_FOUND;
  }
  return BCM_E_NONE;
}

int Call::finish(int result) const {
  if (journal_is_kept) {
    const std::scoped_lock lock(journal_mutex);
    journal.push_back({site_.function, arguments(), result});
  }
  return result;
}

std::vector<JournalEntry> take_journal() {
  const std::scoped_lock lock(journal_mutex);
  return std::exchange(journal, {});
}

void keep_journal(bool keep) { journal_is_kept = keep; }

std::ostream& operator<<(std::ostream& out, const JournalEntry& entry) {
  return out << entry.function << "(" << entry.arguments << ") = " << Value(entry.result);
}

}  // namespace asic

/*
 * Keeps a list of flagged queue entries for each client process id, which attaching replaces,
 * detaching trims and the two checks at the end count. Every access to the shared map is made
 * under the database's lock.
 */
#include "framework/clients.h"

#include <map>
#include <vector>

#include "framework/database.h"
#include "vog/client.h"

namespace framework {
namespace {

struct QueueEntry {
  bool valid = true;
  bool in_use = false;
};

std::map<pid_t, std::vector<QueueEntry>> entries;

// Adds to both counters without resetting them, so the caller must give them their starting
// values. A pid not seen before gets an empty list and adds nothing.
void count_entries(pid_t pid, bool QueueEntry::*wanted, uint32_t& checked, uint32_t& matching) {
  const Exclusive exclusive;
  for (const QueueEntry& entry : entries[pid]) {
    ++checked;
    if (entry.*wanted) ++matching;
  }
}

}  // namespace

void attach_client(pid_t pid, ThreadRole writes_through) {
  const Exclusive exclusive;
  entries[pid] = {{.in_use = true}};
  if (writes_through != ThreadRole::dispatch) entries[pid].push_back({.in_use = false});
}

void detach_client(pid_t pid, ClientExit how) {
  const Exclusive exclusive;
  std::erase_if(entries[pid], [](const QueueEntry& entry) { return !entry.in_use; });
  for (QueueEntry& entry : entries[pid]) entry.valid = how != ClientExit::graceful;
}

}  // namespace framework

using namespace framework;

void vog_client_shm_q_entries_validity_check(pid_t pid, uint32_t* checked, uint32_t* matching) {
  count_entries(pid, &QueueEntry::valid, *checked, *matching);
}

void vog_client_shm_q_entries_check_in_use_server(pid_t pid, uint32_t* checked, uint32_t* matching) {
  count_entries(pid, &QueueEntry::in_use, *checked, *matching);
}

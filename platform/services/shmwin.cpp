/*
 * Hands out heap blocks as the memory of a window and remembers which window each belongs to until
 * it is freed. Both the map and its listing go through one mutex, so shmwin_malloc, shmwin_free
 * and list can run on different threads.
 */
#include "services/shmwin.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "services/faults.h"
#include "services/inventory.h"

namespace {

// 16 MiB. A request of exactly this size still passes; one byte more gets ENOMEM.
constexpr size_t largest_block = 1 << 24;

class Blocks : public services::Stock {
 public:
  mutable std::mutex mutex;
  std::map<void*, uint32_t> window_of;

  void list(std::vector<services::Item>& items) const override {
    const std::scoped_lock lock(mutex);
    for (const auto& [block, window] : window_of)
      items.push_back({"shared_memory", "in window " + std::to_string(window)});
  }
} blocks;

}  // namespace

// The window's id is the application's own number, unchanged.
uint32_t vog_get_win_id(uint32_t application) { return application; }

int shmwin_malloc(uint32_t window, size_t size, void** block) {
  *block = size > largest_block || ALLOCATION_FAILS("shmwin_malloc") ? nullptr : std::malloc(size);
  // Nothing has been recorded yet, so a failed request leaves no trace in the map, and the
  // caller's pointer is null.
  if (*block == nullptr) return ENOMEM;
  const std::scoped_lock lock(blocks.mutex);
  blocks.window_of[*block] = window;
  return 0;
}

void shmwin_free(void* block) {
  const std::scoped_lock lock(blocks.mutex);
  // The record goes before the memory: once freed, the address can come back from another
  // shmwin_malloc, whose new record must not be the one erased. A null block has no record, and
  // freeing it does nothing.
  blocks.window_of.erase(block);
  std::free(block);
}

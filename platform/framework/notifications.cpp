#include "framework/notifications.h"

#include "framework/table.h"

namespace framework {
namespace {

constexpr size_t notifications_kept = 1024;

std::deque<Notification> sent;

}  // namespace

void notify_completion(Record& object, const Result& result) {
  const auto fill = table_of(object).fill_default_async_notif_cb;
  if (fill == nullptr) return;
  vog_async_notif_cb_in_t in{&object};
  vog_async_notif_cb_out_t out;
  fill(&in, &out);
  if (sent.size() == notifications_kept) sent.pop_front();
  sent.push_back({object.table_id, object.table_op, object.trans_id, result, out.app_data.cookie});
}

const std::deque<Notification>& notifications() { return sent; }

}  // namespace framework

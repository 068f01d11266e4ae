#include "framework/notifications.h"

#include "framework/table.h"

namespace framework {
namespace {

constexpr size_t notifications_kept = 1024;

std::deque<Notification> sent;
std::deque<vog_async_notify_custom_msg_t> sent_custom;

template <class Message>
void keep(std::deque<Message>& latest, const Message& message) {
  if (latest.size() == notifications_kept) latest.pop_front();
  latest.push_back(message);
}

}  // namespace

void notify_completion(Record& object, const Result& result) {
  const auto fill = table_of(object).fill_default_async_notif_cb;
  if (fill == nullptr) return;
  vog_async_notif_cb_in_t in{&object};
  vog_async_notif_cb_out_t out;
  fill(&in, &out);
  keep(sent, {object.table_id, object.table_op, object.trans_id, result, out.app_data.cookie});
}

const std::deque<Notification>& notifications() { return sent; }
const std::deque<vog_async_notify_custom_msg_t>& custom_notifications() { return sent_custom; }

}  // namespace framework

void vog_srv_custom_msg_enqueue(const vog_async_notify_custom_msg_t* message) {
  framework::keep(framework::sent_custom, *message);
}

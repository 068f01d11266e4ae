#include "framework/notifications.h"

#include "framework/table.h"
#include "services/transaction.h"

namespace framework {
namespace {

constexpr size_t notifications_kept = 1024;

int listeners = 0;
std::deque<Notification> sent;
std::deque<vog_async_notify_custom_msg_t> sent_custom;

template <class Message>
void keep(std::deque<Message>& latest, const Message& message) {
  if (latest.size() == notifications_kept) latest.pop_front();
  latest.push_back(message);
}

}  // namespace

Listening::Listening() { ++listeners; }
Listening::~Listening() { --listeners; }
bool is_listened_to() { return listeners != 0; }

void notify_completion(Record& object, uint8_t table_op, const Result& result) {
  const auto fill = table_of(object).fill_default_async_notif_cb;
  if (fill == nullptr) return;
  vog_async_notif_cb_in_t in{&object};
  vog_async_notif_cb_out_t out;
  fill(&in, &out);
  // Not from the object's header, which after a dropped create or a discarded update tells of another operation.
  keep(sent, {object.table_id, table_op, services::current_transaction(), result, out.app_data.cookie});
}

const std::deque<Notification>& notifications() { return sent; }
const std::deque<vog_async_notify_custom_msg_t>& custom_notifications() { return sent_custom; }

}  // namespace framework

void vog_srv_custom_msg_enqueue(const vog_async_notify_custom_msg_t* message) {
  framework::keep(framework::sent_custom, *message);
}

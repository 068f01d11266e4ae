// What clients are told about their writes after the fact.
#pragma once

#include <deque>

#include "framework/result.h"
#include "framework/schema.h"
#include "vog/notify.h"

namespace framework {

struct Notification {
  int16_t table_id;
  uint8_t table_op;
  uint32_t trans_id;
  tuk_gulvatno result;
  uint64_t cookie;
};

// A client hears of the completion of its writes while it listens, for as long as this lives. While no one listens,
// a write sends no notification and its table is not asked to fill one.
class Listening {
 public:
  Listening();
  Listening(const Listening&) = delete;
  ~Listening();
};
bool is_listened_to();

// Sends the default notification of a client's write, if its table fills one.
void notify_completion(Record& object, uint8_t table_op, const Result& result);

// The latest notifications, oldest first.
const std::deque<Notification>& notifications();
const std::deque<vog_async_notify_custom_msg_t>& custom_notifications();

}  // namespace framework

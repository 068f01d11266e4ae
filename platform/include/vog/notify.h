// Notifications that a table composes itself and sends to the client of a write.
#pragma once

#include "vog/object.h"

using vog_notify_key_t = std::array<uint8_t, 256>;
using vog_notify_opaque_data_t = std::array<uint8_t, 64>;

struct vog_async_notify_custom_msg_t {
  uint32_t client_type = 0;
  uint32_t npd_rc = 0;
  vog_notify_key_t table_key{};
  vog_notify_opaque_data_t opaque_data{};
  uint32_t table_id = 0;
  uint32_t trans_id = 0;
  uint32_t table_op = 0;
  std::array<uint32_t, 3> reserved{};
};
static_assert(sizeof(vog_async_notify_custom_msg_t) == 352);

// The stand-in's clients are all of one type.
inline constexpr uint32_t vog_client_type_host = 1;
inline uint32_t vog_clientdb_get_client_type_from_obj_base(const vog_table_base_st_*) { return vog_client_type_host; }

inline void vog_async_notify_custom_ctx_set_client_type(vog_async_notify_custom_msg_t* message, uint32_t type) {
  message->client_type = type;
}
inline void vog_async_notify_custom_msg_set_npd_rc(vog_async_notify_custom_msg_t* message, uint32_t rc) {
  message->npd_rc = rc;
}
inline void vog_async_notify_custom_msg_set_table_key(vog_async_notify_custom_msg_t* message,
                                                      const vog_notify_key_t& key) {
  message->table_key = key;
}
inline void vog_async_notify_custom_msg_set_opaque_data(vog_async_notify_custom_msg_t* message,
                                                        const vog_notify_opaque_data_t& data) {
  message->opaque_data = data;
}
inline void vog_async_notify_custom_msg_set_table_id(vog_async_notify_custom_msg_t* message, uint32_t table_id) {
  message->table_id = table_id;
}
inline void vog_async_notify_custom_msg_set_trans_id(vog_async_notify_custom_msg_t* message, uint32_t trans) {
  message->trans_id = trans;
}
inline void vog_async_notify_custom_msg_set_table_op(vog_async_notify_custom_msg_t* message, uint32_t table_op) {
  message->table_op = table_op;
}

extern "C" void vog_srv_custom_msg_enqueue(const vog_async_notify_custom_msg_t* message);

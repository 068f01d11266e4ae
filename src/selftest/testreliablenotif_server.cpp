// Self-test of notifications: a custom one from the create, and the cookie of the default one.

#include <cerrno>
#include <cstring>

#include "common/check.h"
#include "selftest/selftest.h"
#include "tables/testreliablenotif.h"
#include "vog/notify.h"

namespace {

constexpr tuk_gulvatno result_injected_npu_error = 0x4F90CE16;
constexpr uint32_t opaque_word = 0xFFFFFFFF;

template <class Block>
Block block_starting_with(uint32_t word) {
  Block block{};
  std::memcpy(block.data(), &word, sizeof(word));
  return block;
}

void send_custom_error(srv_testreliablenotif_t object) {
  vog_async_notify_custom_msg_t message;
  vog_async_notify_custom_ctx_set_client_type(&message, vog_clientdb_get_client_type_from_obj_base(object));
  vog_async_notify_custom_msg_set_npd_rc(&message, EINVAL);
  vog_async_notify_custom_msg_set_table_key(&message, block_starting_with<vog_notify_key_t>(object->key));
  vog_async_notify_custom_msg_set_opaque_data(&message, block_starting_with<vog_notify_opaque_data_t>(opaque_word));
  vog_async_notify_custom_msg_set_table_id(&message, vog_table_id_testreliablenotif);
  vog_async_notify_custom_msg_set_trans_id(&message, object->trans_id);
  vog_async_notify_custom_msg_set_table_op(&message, object->table_op);
  vog_srv_custom_msg_enqueue(&message);
}

}  // namespace

tuk_gulvatno srv_testreliablenotif_create(srv_testreliablenotif_t object) {
  const uint32_t npu = tuk_core_get_npu_id(object);
  if (object->inject_custom_err && npu == 0) send_custom_error(object);
  return object->inject_npu_err && (npu == 0 || npu == 2) ? result_injected_npu_error : result_ok;
}

void srv_testreliablenotif_fill_default_async_notif_cb(vog_async_notif_cb_in_p in, vog_async_notif_cb_out_p out) {
  const srv_testreliablenotif_t object = vog_srv_base_to_testreliablenotif(vog_async_notif_cb_get_table_base(in));
  const tuk_gulvatno rc =
      vog_async_notify_default_msg_app_data_set_cookie(vog_async_notif_cb_get_app_data(out), object->object_id);
  require(rc == result_ok, "rc == EOK");
}

SUCCEEDS(testreliablenotif, delete, update, get, get_first, get_next)

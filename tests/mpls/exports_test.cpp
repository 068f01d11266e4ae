#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Other libraries of the card reach these by name, so each must stand in the library's dynamic symbol table.
TEST(MplsExports, OtherLibrariesFindEachByName) {
  void* library = dlopen("libdnx_tuk_srv.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {
           "srv_lspnh_parse",
           "srv_lspnh_create_pre_hw",
           "srv_lspnh_create_hw",
           "srv_lspnh_delete_internal",
           "srv_delete_lspnh_imp_fec_id",
           "srv_delete_lspnh_lsp_fec_id",
           "srv_extlif_egress_qos_map_update",
           "srv_mplsnh_egress_qos_map_update",
           "srv_mplsnh_global_egress_qos_map_update",
           "srv_mplsnh_update_egress_qos_map_from_extlif",
           "mplsrte_parse",
           "srv_mplsrte_add_modify",
           "srv_mplsrte_set_rdesc_info",
           "srv_mplsmdtbud_set_encap_id",
           "srv_mplsmdtbud_set_lif_grid",
           "G_srv6sid_inlif",
           "tuk_locator_created_list",
           "dnx_j2_srv6sid_inlif_bitmask_init",
           "is_ua_local_only",
           "srv_srv6sid_get_locator",
           "srv6nh_get_encap_id",
           "srv_srv6nh_set_tunnel_id",
       }) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

}  // namespace

// Point-to-multipoint label termination of the second generation. Every bud node without an MDT interface makes an
// entry for the same catch-all label, so the lookup entry is taken out after each such write and put back, with the
// bud node's in-LIF, before that node's entry is written again or deleted.
#pragma once

#include <cstdint>

extern "C" {

int dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_add(uint32_t trans, uint32_t npu, uint32_t label, uint32_t lif,
                                             uint32_t reserved);
int dnxsdk_j2_mpls_p2mp_tunnel_term_dbal_del(uint32_t trans, uint32_t npu, uint32_t label);
}

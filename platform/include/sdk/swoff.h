// The engines to which software offloads bundle members' up and down events, and multicast groups.
#pragma once

#include <cstdint>

extern "C" {

// `first` and `last` mark a bundle's first and last entry on the core.
int dnxsdk_bundle_swoff_up_down_create(uint32_t npu, uint8_t core, uint16_t* entry_id_1, uint16_t* entry_id_2,
                                       uint16_t pp_port, uint32_t key_word_1, uint32_t key_word_2, uint32_t word_1,
                                       uint8_t byte_3, uint8_t byte_1, uint32_t word_2, uint8_t byte_4, uint8_t byte_2,
                                       bool first);
int dnxsdk_bundle_swoff_up_down_update(uint16_t npu, uint8_t core, uint16_t entry_id_1, uint16_t entry_id_2,
                                       uint16_t pp_port, uint8_t old_byte_3, uint8_t old_byte_4, uint8_t byte_3,
                                       uint8_t byte_4, uint8_t old_byte_1, uint8_t old_byte_2, uint8_t byte_1,
                                       uint8_t byte_2, uint32_t word_1, uint32_t word_2);
int dnxsdk_bundle_swoff_up_down_delete(uint32_t npu, uint8_t core, uint32_t word_1, uint8_t byte_3, uint8_t byte_1,
                                       uint32_t word_2, uint8_t byte_4, uint8_t byte_2, uint16_t entry_id_1,
                                       uint16_t entry_id_2, uint16_t pp_port, bool last);

int dnxsdk_mcidswoff_create(uint32_t npu, uint32_t mcid);
int dnxsdk_mcidswoff_delete(uint32_t npu, uint32_t mcid);
int dnxsdk_mcidswoff_encap_attach(uint32_t npu, uint32_t word_1, uint8_t byte_1, uint32_t word_2, uint8_t byte_2,
                                  uint32_t mcid);
int dnxsdk_mcidswoff_encap_detach(uint32_t npu, uint32_t word_1, uint8_t byte_1, uint32_t word_2, uint8_t byte_2,
                                  uint32_t mcid);
}

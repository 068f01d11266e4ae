#include "asic/diagnostics.h"

#include <filesystem>
#include <fstream>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

#include "core/opticsport_server.h"
#include "sdk/bridge_port.h"
#include "sdk/multicast.h"
#include "support/card_test.h"
#include "tables/hwresources_oor.h"
#include "tables/memberlist.h"
#include "tables/op2tap.h"
#include "tables/opticsport.h"
#include "tables/rawget.h"
#include "tables/syncrpc.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAreArray;
using testing::EndsWith;
using testing::Field;
using testing::StartsWith;

std::string text_in(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

class RawCommands : public testing::Test {
 protected:
  // Every process writes the same file, so these tests take turns. The lock ends with the process.
  RawCommands() {
    flock(open("/tmp/bcmd_diag_op.lock", O_CREAT | O_RDONLY, 0666), LOCK_EX);
    fs::remove(output);
    card.create(srv_rawget_st({1}));
  }
  ~RawCommands() override { fs::remove(output); }

  void run(uint8_t type, uint32_t npu = 1) {
    srv_rawget_st request({1});
    request.command_type.set(type);
    request.target_npu.set(npu);
    request.command.set("show-counters-full");
    request.mcid.set(7);
    EXPECT_EQ(card.update(request), result_ok);
  }

  const fs::path output = "/tmp/bcmd_diag_op.txt";
  Card card;
};

TEST_F(RawCommands, RunOnTheTargetNpuAndReplaceTheFile) {
  run(25);
  EXPECT_EQ(text_in(output), "BCM.1> show counters full\n");
  run(0, /*npu=*/0);
  EXPECT_EQ(text_in(output), "BCM.0> show counters full\n");
  run(27, /*npu=*/5);
  EXPECT_TRUE(fs::exists(output));
  run(27);
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(RawCommands, DumpAtMost512Replications) {
  run(26);
  EXPECT_EQ(fs::file_size(output), 0);

  ASSERT_EQ(dnx_ipmc_mc_id_create(3, 1, 7, 1), 0);
  for (uint32_t port = 0; port < 600; ++port) ASSERT_EQ(dnxsdk_l2_multicast_egress_add(3, 1, 7, port, 0xAB), 0);
  run(26);
  EXPECT_THAT(text_in(output), StartsWith("Dummy line\n[0] [port 0x0] [encap 0xab] [MCID 7]\n"));
  EXPECT_THAT(text_in(output), EndsWith("\n[511] [port 0x1ff] [encap 0xab] [MCID 7]\n"));
}

// The dump lists what the flood and IP multicast member calls wrote for the group, and nothing of other groups.
TEST_F(RawCommands, DumpTheFloodAndIpMulticastMembersOfTheGroup) {
  ASSERT_EQ(dnx_ipmc_mc_id_create(3, 1, 7, 1), 0);
  ASSERT_EQ(dnx_ipmc_mc_id_create(3, 1, 8, 1), 0);
  ASSERT_EQ(dnxsdk_l2_multicast_egress_add(3, 1, 7, /*port=*/0x13, /*mc_encap=*/0xAB), 0);
  ASSERT_EQ(dnxsdk_l2_multicast_egress_add(3, 1, 8, 0x14, 0xAC), 0);
  uint32_t port = 0x15;
  uint32_t encap_id = 0x2CD;
  ASSERT_EQ(dnx_l3_j2_ipmc_ole_add(3, 1, 7, /*intf=*/9, /*rif=*/10, &port, 0, &encap_id, 0, 0), 0);
  run(26);
  EXPECT_EQ(text_in(output),
            "Dummy line\n[0] [port 0x13] [encap 0xab] [MCID 7]\n[1] [port 0x15] [encap 0x2cd] [MCID 7]\n");
}

TEST_F(RawCommands, NeverWriteThroughWhatWasPlantedAtTheName) {
  ASSERT_EQ(dnx_ipmc_mc_id_create(3, 1, 7, 1), 0);
  ASSERT_EQ(dnxsdk_l2_multicast_egress_add(3, 1, 7, 1, 2), 0);
  const fs::path victim = output.string() + ".victim";
  std::ofstream(victim) << "precious";
  for (const uint8_t type : {0, 26}) {
    fs::remove(output);
    fs::create_symlink(victim, output);
    run(type);
    EXPECT_EQ(text_in(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(output));
  }
  fs::remove(victim);

  // Like another user's link, a directory survives the removal.
  fs::remove(output);
  fs::create_directory(output);
  traces();
  run(26);
  // The create is exclusive: what could not be removed is never opened, whatever it is.
  EXPECT_THAT(traces(), ElementsAre(AllOf(Field(&services::Trace::point, "VOG_RAWGET_ERROR__"),
                                          Field(&services::Trace::strings, ElementsAre("File exists")))));
}

class NamedCalls : public testing::Test {
 protected:
  static srv_syncrpc_st call_of(const char* function, const char* library = NAMED_CALLS_LIBRARY) {
    srv_syncrpc_st call({1});
    call.rpc_dll_name.set(library);
    call.rpc_fn_name.set(function);
    return call;
  }

  static bool library_is_open() {
    void* handle = dlopen(NAMED_CALLS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    return handle != nullptr && dlclose(handle) == 0;
  }

  const srv_syncrpc_st& stored() const { return card.stored(srv_syncrpc_st({1})); }

  Card card;
};

TEST_F(NamedCalls, PassBytesBothWaysAndHoldTheLibraryUntilTheDelete) {
  srv_syncrpc_st call = call_of("reverse_bytes");
  call.rpc_context_in.set({1, 2, 3, 4});
  call.rpc_context_in_len.set(3);
  call.rpc_context_out_len.set(64);
  ASSERT_EQ(card.create(call), result_ok);
  EXPECT_EQ(stored().rc, 0);
  EXPECT_EQ(stored().rpc_context_out_len, 3);
  EXPECT_THAT(std::span(stored().rpc_context_out.get()).first(4), ElementsAre(3, 2, 1, 0));

  srv_syncrpc_st longer({1});
  longer.rpc_context_in_len.set(4);
  ASSERT_EQ(card.update(longer), result_ok);
  EXPECT_EQ(stored().rc, 0x4F909C0C);
  EXPECT_STREQ(stored().errstr->c_str(), "Provided space (3B) is smaller than provided output buffer (4B)");

  EXPECT_TRUE(library_is_open());
  card.remove(call);
  EXPECT_FALSE(library_is_open());
}

// Only a call that answers 0 gives back what it wrote, and only into the space that it was offered.
TEST_F(NamedCalls, KeepTheOutputOfACallThatSucceeds) {
  struct Case {
    std::array<uint8_t, 3> in;
    uint32_t in_length;
    uint32_t offered;
    uint32_t rc;
    std::optional<uint32_t> out_length;
    std::array<uint8_t, 4> out;
  };
  const Case cases[] = {
      {{0, 8, 9}, 3, 64, 0, 3, {9, 8, 0, 0xEE}},
      {{5, 6, 7}, 3, 64, 5, 64, {0xEE, 0xEE, 0xEE, 0xEE}},
      {{0, 0, 0}, 0, 0, 0, std::nullopt, {}},
      {{0, 8, 9}, 1, 64, 0, 1, {0, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& expected : cases) {
    srv_syncrpc_st call = call_of("reverse_and_answer");
    call.rpc_context_in.set({expected.in[0], expected.in[1], expected.in[2]});
    call.rpc_context_in_len.set(expected.in_length);
    if (expected.offered != 0) {
      std::array<uint8_t, 64> space;
      space.fill(0xEE);
      call.rpc_context_out.set(space);
      call.rpc_context_out_len.set(expected.offered);
    }
    ASSERT_EQ(card.create(call), result_ok);
    EXPECT_EQ(stored().rc, expected.rc);
    if (expected.out_length) {
      EXPECT_EQ(stored().rpc_context_out_len, *expected.out_length);
      EXPECT_THAT(std::span(stored().rpc_context_out.get()).first(4), ElementsAreArray(expected.out));
    } else {
      EXPECT_FALSE(stored().rpc_context_out.is_set());
      EXPECT_FALSE(stored().rpc_context_out_len.is_set());
    }
    card.remove(call);
  }

  // Without a length there is no input.
  srv_syncrpc_st call = call_of("reverse_and_answer");
  call.rpc_context_in.set({9});
  ASSERT_EQ(card.create(call), result_ok);
  EXPECT_EQ(stored().rc, 0);
}

TEST_F(NamedCalls, AreNotMadeWithOversizedLengths) {
  card.create(call_of("count_calls"));
  const std::tuple<uint32_t, uint32_t, uint32_t, const char*> cases[] = {
      {65, 0, 0x4F909C0C, "Context lengths (65B in, 0B out) exceed 64B"},
      {0, 65, 0x4F909C0C, "Context lengths (0B in, 65B out) exceed 64B"},
      {64, 64, 2, "Context lengths (0B in, 65B out) exceed 64B"},  // the last failure's text stays
  };
  for (const auto& [in, out, rc, text] : cases) {
    srv_syncrpc_st call({1});
    call.rpc_context_in_len.set(in);
    call.rpc_context_out_len.set(out);
    EXPECT_EQ(card.update(call), result_ok);
    EXPECT_EQ(stored().rc, rc);
    EXPECT_STREQ(stored().errstr->c_str(), text);
  }
}

TEST_F(NamedCalls, ReportWhatCannotBeLoaded) {
  srv_syncrpc_st without_library({1});
  without_library.rpc_fn_name.set("count_calls");
  const std::pair<srv_syncrpc_st, const char*> cases[] = {
      {srv_syncrpc_st({1}), "dllname or fn_name is not set"},
      {without_library, "dllname or fn_name is not set"},
      {call_of(""), "dllname or fn_name is empty"},
      {call_of("count_calls", ""), "dllname or fn_name is empty"},
      {call_of("count_calls", "libabsent.so"), "error from dlopen:libabsent.so (libabsent.so: cannot open"},
      {call_of("absent"), "error from dlsym:absent ("},
      {call_of("unresolved"), "error from dlsym:unresolved (unknown error)"},
  };
  for (const auto& [call, text] : cases) {
    EXPECT_EQ(card.create(call), result_ok);
    EXPECT_EQ(stored().rc, 0x4F909C5F);
    EXPECT_THAT(stored().errstr->c_str(), StartsWith(text));
    EXPECT_FALSE(library_is_open());
    EXPECT_EQ(card.update(call), result_ok);
    EXPECT_EQ(stored().rc, 0x4F909C0C);
    EXPECT_EQ(stored().errstr->c_str(), "No function is stored for " + std::string(call.rpc_fn_name->c_str()) + " of " +
                                            call.rpc_dll_name->c_str());
    EXPECT_EQ(card.remove(call), result_ok);
  }
}

TEST_F(NamedCalls, CanReachTheTableServerItself) {
  card.create(call_of("port_properties_change_cb", "libdnx_tuk_srv.so"));
  EXPECT_TRUE(stored().rc.is_set());
  EXPECT_EQ(stored().rc, 0);
}

TEST(TapDatabase, IsRefreshedOnItsOwnNpuOnly) {
  const Card card;
  srv_op2tap_st tap({1});
  tap.db_shmem_handle.set(0x1234);
  card.create(tap);
  card.update(tap);
  EXPECT_THAT(calls(), ElementsAre(Called("fia_brisko_tap_update_db_shmem", {{"handle", 0x1234}, {"npu", 1}})));
}

TEST(MemberLists, CountIsNotMistakenForAFailure) {
  const Card card;
  srv_memberlist_st list({9});
  list.member_count.set(5);
  EXPECT_EQ(card.create(list), result_ok);
  const srv_memberlist_st stored = card.stored(list);
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_MEMBERLIST_EVENT__", {stored.trans_id, 5})));

  memberlist_scratchpad_t scratchpad{};
  srv_memberlist_st copy = stored;
  EXPECT_EQ(srv_memberlist_populate_scratchpad(&copy, &scratchpad), 5);
  EXPECT_EQ(scratchpad.trans_id, stored.trans_id);
  EXPECT_EQ(scratchpad.memberlist_id, 9);
  EXPECT_EQ(scratchpad.member_count, 5);
}

// Tables that program nothing say only that they were asked to reprogram, each at its own point.
TEST(SystemTables, AnUpdateTracesOnlyARequestToReprogram) {
  const Card card;
  srv_memberlist_st list({9});
  srv_hwresources_oor_st oor({3});
  ASSERT_EQ(card.create(list), result_ok);
  ASSERT_EQ(card.create(oor), result_ok);
  traces();
  for (const uint8_t op : {2, 3, 4}) {
    SCOPED_TRACE(op);
    list.request_op = op;
    oor.request_op = op;
    ASSERT_EQ(card.update(list), result_ok);
    ASSERT_EQ(card.update(oor), result_ok);
    if (op == vog_request_reprogram) {
      EXPECT_THAT(traces(),
                  ElementsAre(Traced("VOG_MEMBERLIST_VERBOSE__", {}), Traced("VOG_HWRESOURCES_OOR_VERBOSE__", {})));
    } else {
      EXPECT_THAT(traces(), IsEmpty());
    }
  }
}

TEST(Optics, TraceTheirPropertiesAndOpenTheirChannel) {
  const Card card;
  srv_opticsport_st port({9});
  port.breakout_configured.set(2);
  port.port_properties.set({{1, 2, 3, 4, 5, 6, 7, 8}});
  card.create(port);
  const uint32_t created = card.stored(port).trans_id;
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_OPTICSPORT_EVENT__", {created, 9, 2})));
  card.update(port);
  const uint32_t trans = card.stored(port).trans_id;
  EXPECT_THAT(traces(),
              ElementsAre(Traced("VOG_OPTICSPORT_EVENT__", {trans}), Traced("VOG_OPTICSPORT_EVENT__", {trans, 9, 2}),
                          Traced("VOG_OPTICSPORT_EVENT__", {trans, 1, 4, 5, 6, 7, 8})));
  card.remove(port);
  const std::vector<services::Trace> deleted = traces();
  ASSERT_THAT(deleted, SizeIs(1));
  EXPECT_EQ(deleted[0].point, "VOG_OPTICSPORT_EVENT__");
  EXPECT_THAT(deleted[0].numbers, SizeIs(1));  // its transaction id alone

  inject({.function = "event_manager_create"});
  setup_evm();
  EXPECT_EQ(oevm, nullptr);
  EXPECT_THAT(traces().back(), Traced("VOG_OPTICSPORT_EVENT__", {ENOMEM}));
  setup_evm();
  EXPECT_NE(oevm, nullptr);
  EXPECT_THAT(calls().back(), Called("event_manager_create",
                                     {{"options", 0}, {"channel", "/dev/chan/vog-opticsport-optics"}, {"flags", 8}}));
}

}  // namespace

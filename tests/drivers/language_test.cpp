// The scenario language: bad input is refused by file and line, and every kind of expectation can fail.

#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "drivers/drivers.h"
#include "tables/bfdhwoff.h"
#include "tables/extlif.h"
#include "tables/lspnh.h"

namespace {

using namespace linecard;
using testing::HasSubstr;

// Holds one scenario file per test. The text has to go through a file because read_scenario takes
// a path, and the messages under test cite lines of that file.
class Language : public testing::Test {
 protected:
  // Removing a file that does not exist is no error for std::filesystem::remove, so a test that
  // stops before it has written one still ends normally.
  ~Language() override { std::filesystem::remove(file_); }

  // The steps begin on line 2.
  Scenario read_steps(const std::string& steps) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // read_scenario opens the file. Opening it truncates, so a second call in the same test starts
    // from an empty file.
    std::ofstream(file_) << "steps:\n" << steps << "\n";
    return read_scenario(file_);
  }

 private:
  // The process id keeps test processes that run side by side from overwriting each other's
  // scenario.
  std::string file_ = testing::TempDir() + "scenario-" + std::to_string(getpid()) + ".yaml";
};

TEST_F(Language, BadInputIsRefusedWithItsLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"- a: b: c", ":2: illegal map value"},
      {"- end_batch\n- explode", ":3: unknown step 'explode'"},
      {"- create: nothing", ":2: unknown table 'nothing'"},
      {"- create: iproute\n  with: {colour: 1}", ":3: iproute has no field 'colour'"},
      {"- {create: iproute, wiht: {}}", ":2: 'wiht' is not one of"},
      {"- {create: iproute, with: {vrf: 4294967296}}", ":2: 4294967296 is out of range"},
      {"- {create: iproute, with: {mask: /33}}", ":2: 33 is out of range"},
      {"- {create: iproute, with: {address: 10.0.0}}", ":2: '10.0.0' is not an IPv4 address"},
      {"- {create: iproute, with: {vrf: $group.id}}", ":2: no earlier step names $group"},
      {"- {create: iproute, result: splendid}", ":2: unknown result 'splendid'"},
      {"- {expect_hardware: fec, npu: 2}", ":2: 2 is out of range"},
      {"- inject: no_such_function", ":2: unknown SDK function"},
      {"- inject: malloc", ":2: unknown SDK function 'malloc'"},
      {"- inject: zantrel_config_get_max_num_npus", ":2: unknown SDK function 'zantrel_config_get_max_num_npus'"},
      {"- &loop {steps: [*loop]}", ":2: nested too deeply"},
      {"- set: {cores: 0}", ":2: 0 is out of range (1 to 2)"},
      {"- set: {ipv6_host_prefix_length: 129}", ":2: 129 is out of range (0 to 128)"},
      {"[]\ncard: {settings: {cores: -1}}", ":3: -1 is out of range (1 to 2)"},
      {"[]\ncard: {settings: {max_inlif_srv6: 4294967295}}", ":3: 4294967295 is out of range (0 to 1048576)"},
      {"[]\ncard: {settings: {platform_npus: 4294967295}}", ":3: 4294967295 is out of range (-1 to 65535)"},
      {"- {create: iproute, npu_mask: 4}", ":2: 4 is out of range"},
      {"- {create: iproute, npu_mask: 0}", ":2: 0 is out of range"},
      {"- {create: l3intf, npu_mask: 1}", ":2: the table's mask is its field 'npu_mask'"},
      {"- {delete: iproute, npu_mask: 1}", ":2: 'npu_mask' is not one of"},
  };
  // The matcher wants the type BadInput as well as the text, so an exception of another type fails
  // the case. Matching a part of the message leaves the file's path in front of the line number
  // free.
  for (const auto& bad : cases) {
    EXPECT_THAT([&] { read_steps(bad.first); }, testing::ThrowsMessage<BadInput>(HasSubstr(bad.second)));
  }
}

// What a fault can fail is known before anything runs: every function that the whole card calls through the SDK, and
// each allocator, can be named by an injection.
TEST_F(Language, AnInjectionCanNameEveryFunctionThatAFaultReaches) {
  std::ostringstream out;
  // The run has to pass before its output is used: a play that broke off early would print fewer
  // calls, and the functions it missed would go unchecked.
  ASSERT_TRUE(play(read_scenario(SCENARIO_DIRECTORY "/whole-card.yaml"), {.print_calls = true}, out).passed());
  // The allocators are listed by hand, and the names printed by the play join them. A set keeps a
  // function that is called many times from being tried more than once.
  std::set<std::string> functions = {"vog_obj_ctor",        "vog_rdesc_alloc",    "vog_shm_calloc",
                                     "shmwin_malloc",       "vog_pthread_create", "event_async_attach",
                                     "event_init_sigevent", "mgd_timer_tree_new", "mgd_timer_leaf_new"};
  // Taken before the output is parsed, so that the later check can tell parsed names from listed
  // ones.
  const size_t allocators = functions.size();
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    if (const size_t call = line.find("call: "); call != std::string::npos) {
      // The marker "call: " is six characters long. In "call: foo(1)" it starts at 0 and the
      // bracket is at 9, so the name starts at 6 and has 9 - 0 - 6 = 3 characters.
      functions.insert(line.substr(call + 6, line.find('(', call) - call - 6));
    }
  }
  // Guards against an empty success: if the printed form of a call changed, the parsing would find
  // nothing and the loop below would try the allocators alone.
  ASSERT_GT(functions.size(), allocators + 100);
  // The steps are read and not played, because an unknown name is refused while reading. The name
  // is streamed so that a failure says which function is missing.
  for (const std::string& function : functions) EXPECT_NO_THROW(read_steps("- inject: " + function)) << function;
}

// Ten lines whose aliases stand for 10^8 steps, a text that grows tenfold with each `for` variable, and a long step
// repeated many times.
TEST_F(Language, InputThatWouldFillTheMemoryIsRefused) {
  // The first list holds eight steps and each later one names its predecessor ten times: b stands
  // for 80 steps, c for 800, and g already for 8000000.
  std::string bomb = "- &a [end_batch, end_batch, end_batch, end_batch, end_batch, end_batch, end_batch, end_batch]";
  for (char name = 'b'; name <= 'j'; ++name) {
    // Subtracting from a char gives an int, so the cast is needed to append a letter: for 'c' the
    // alias is *b.
    const std::string alias = std::string(" *") + static_cast<char>(name - 1);
    bomb += std::string("\n- &") + name + " [" + alias;
    for (int copy = 1; copy < 10; ++copy) bomb += "," + alias;
    bomb += "]";
  }
  // The text itself has fewer than 200 entries, so the limit must count what the aliases stand
  // for, and must stop the reading before all of it is built.
  EXPECT_THAT([&] { read_steps(bomb); }, testing::ThrowsMessage<BadInput>(HasSubstr("more than 1000000 values")));

  // Each variable has a single value, so the step is not repeated and just its text grows. With i
  // as "x", $h becomes 10 characters, $g 100, and $d 100000, which is past the limit of 65536.
  std::string growing = "- note: $a\n  for: {";
  for (char name = 'a'; name <= 'h'; ++name) {
    growing += std::string(1, name) + ": [\"";
    for (int copy = 0; copy < 10; ++copy) growing += std::string("$") + static_cast<char>(name + 1);
    growing += "\"], ";
  }
  growing += "i: [x]}";
  EXPECT_THAT([&] { read_steps(growing); },
              testing::ThrowsMessage<BadInput>(HasSubstr("longer than 65536 characters")));

  // One copy of about a thousand characters is well within the limit for a single text. The 99999
  // copies come to roughly 10^8 characters, so it is the total over the steps that is refused.
  const std::string repeated = "- {note: \"" + std::string(1000, 'x') + "\", for: {i: 1..99999}}";
  EXPECT_THAT([&] { read_steps(repeated); },
              testing::ThrowsMessage<BadInput>(HasSubstr(":2: the steps come to more than 4000000 characters")));
}

// As a literal is refused when it does not fit, so is a computed value when its step runs: it does not wrap.
TEST_F(Language, AComputedValueThatDoesNotFitFailsItsStep) {
  const Scenario scenario = read_steps(R"(
- {create: iproute, as: route, with: {address: 10.1.0.0, mask: /16, nh_fec: 4096}}
- {update: $route, with: {nh_fec: $route.nh_fec + 0xFFFFFFFF}}
- {update: $route, with: {nh_fec: $route.nh_fec + 0x7FFFFFFFFFFFFFFF + 0x7FFFFFFFFFFFFFFF + 2}}
- {expect: $route, has: {nh_fec: 4096}})");
  std::ostringstream out;
  const Outcome outcome = play(scenario, {}, out);
  // Two failures and not three: the closing expectation holds, so neither update changed the
  // stored 4096. The second sum is 4096 + 2^64, which would wrap to exactly 4096 and look like a
  // harmless write; the message is what tells the two apart.
  EXPECT_EQ(outcome.failures, 2) << out.str();
  EXPECT_THAT(out.str(), testing::AllOf(HasSubstr(":4: $route.nh_fec + 0xFFFFFFFF is 4294971391, out of range for i32"),
                                        HasSubstr(":5: $route.nh_fec + 0x7FFFFFFFFFFFFFFF + 0x7FFFFFFFFFFFFFFF + 2 "
                                                  "does not fit in 64 bits")));
}

TEST_F(Language, EachUnmetExpectationCountsAndTheTeardownStillRuns) {
  // Two routes are made, with nh_fec 4097 and 4098. The steps up to the count for generation 1
  // hold or do not apply; from the delete that expects a failure to the expected message, eleven
  // steps in a row are unmet.
  const Scenario scenario = read_steps(R"(
- {create: iproute, as: route$i, for: {i: 1..2}, with: {address: 10.$i.0.0, mask: /16, nh_fec: 4096 + $i}}
- {expect_hardware: ipv4_route, where: {address: 10.2.0.0}, has: {destination: $route1.nh_fec + 1}, count: 1}
- {expect: $route2, has: {mask: 255.255.0.0, nh_fec: 4098}}
- {expect_count: iproute, count: 9, generation: 1}
- {delete: $route1, result: failure}
- {expect: $route1}
- {expect: $route2, exists: false}
- {expect: $route2, has: {nh_fec: $route1.nh_fec}}
- {get: $route2, has: {nh_fec: null}}
- {expect_count: iproute, count: 2}
- {expect_hardware: ipv4_route, where: {address: 10.1.0.0}}
- {expect_hardware: ipv4_route, has: {destination: 1}}
- {expect_hardware: ipv4_route, where: {misspelt: 1}, count: 0}
- {expect_pool: fec_ids, in_use: 1}
- {expect_message: anything}
- {delete: $route2}
- {create: iproute, with: {address: 10.3.0.0, mask: /16, nh_fec: 4096}})");
  std::ostringstream out;
  const Outcome outcome = play(scenario, {}, out);
  EXPECT_EQ(outcome.failures, 11) << out.str();
  // The route named $route1 is deleted by then, yet its value 4097 can still be read for the
  // comparison.
  EXPECT_THAT(out.str(), HasSubstr(":10: nh_fec is 4098, not 4097"));
  // No step deletes the last route, so an empty list shows that the teardown removed it in spite
  // of the failures.
  EXPECT_THAT(outcome.leftovers, testing::IsEmpty());
}

// The forms that no scenario uses, read back from the stored objects.
void expect_texts_bytes_and_matrices(Player& player) {
  // The casts are unchecked: each name must belong to an object of the table whose type is used
  // here, as the steps of the next test create them.
  const auto& text = static_cast<const srv_extlif_st&>(player.objects.state("text"));
  EXPECT_STREQ(text.ing_policymap_name.get().c_str(), "gold");

  const auto& bytes = static_cast<const srv_bfdhwoff_st&>(player.objects.state("bytes"));
  // Hexadecimal text shorter than the field fills it from the front, and the rest of the 16 bytes
  // are 0.
  EXPECT_THAT(bytes.bfd_f7.get(), testing::ElementsAre(0x0A, 0x0B, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

  const auto& matrix = static_cast<const srv_lspnh_st&>(player.objects.state("matrix"));
  EXPECT_EQ(matrix.label_array(0, 0), 1);
  EXPECT_EQ(matrix.label_array(0, 1), 2);
  EXPECT_EQ(matrix.label_array(1, 0), 3);
  // Rows may differ in length. A position that no row reaches is unset, which is not the same as a
  // stored 0. The map form likewise sets just the position it names, here row 1, column 1.
  EXPECT_FALSE(matrix.label_array.is_set(1, 1));
  EXPECT_FALSE(matrix.bkup_label_array.is_set(0, 0));
  EXPECT_EQ(matrix.bkup_label_array(1, 1), 4);

  const auto& sum = static_cast<const srv_lspnh_st&>(player.objects.state("sum"));
  // The sum binds tighter than the bitwise or: 3 + 1 is 4, and 4 | 6 is 6. Taken the other way
  // round, 3 + (1 | 6) would give 10.
  EXPECT_EQ(sum.label_array(0, 0), (3 + 1) | 6);
}

TEST_F(Language, TextsBytesAndMatricesAreWrittenAsTheGuideSays) {
  Scenario scenario = read_steps(R"(
- {create: extlif, as: text, with: {ifhandle: 7, npu_id: 0, ing_policymap_name: gold}}
- {create: bfdhwoff, as: bytes, with: {endpoint_id: 1, bfd_f7: 0a0b0c}}
- {create: lspnh, as: matrix, with: {lspnh_id: 1, label_array: [[1, 2], [3]], bkup_label_array: {1: {1: 4}}}}
- {create: lspnh, as: sum, with: {lspnh_id: 2, label_array: [[$matrix.label_array.1.0 + 1 | 6]]}})");
  // The check is added as a last step because it needs the Player and its objects before the
  // teardown. A failed EXPECT in it fails the test directly, apart from what passed() says.
  scenario.steps.push_back({.place = "here", .action = expect_texts_bytes_and_matrices});
  std::ostringstream out;
  EXPECT_TRUE(play(scenario, {}, out).passed()) << out.str();
}

TEST_F(Language, AWriteTakesTheWritersNpuMask) {
  // Bit n of the mask stands for NPU n. Mask 2 puts the route on NPU 1 alone, so NPU 0 has no
  // entry; the update with mask 3 then has to make one there, with the new destination.
  Scenario scenario = read_steps(R"(
- {create: iproute, as: route, npu_mask: 2, with: {address: 10.1.0.0, mask: /16, nh_fec: 4097}}
- {expect_hardware: ipv4_route, npu: 0, count: 0}
- {expect_hardware: ipv4_route, npu: 1, count: 1}
- {update: $route, npu_mask: 3, with: {nh_fec: 4098}}
- {expect_hardware: ipv4_route, npu: 0, count: 1, has: {destination: 4098}})");
  scenario.steps.push_back({.place = "here", .action = [](Player& player) {
                              // The hardware steps cannot see the mask kept with the object, so it
                              // is read here: the update's mask 3 is stored, not the creator's 2.
                              EXPECT_EQ(player.objects.state("route").obj_npu_mask, 0b11U);
                            }});
  std::ostringstream out;
  EXPECT_TRUE(play(scenario, {}, out).passed()) << out.str();
  EXPECT_THAT(out.str(), HasSubstr("on NPU mask 2"));
}

}  // namespace

// The stand-in for the line card's server process: loads the table server and plays scenarios on it.

#include <filesystem>
#include <iostream>
#include <thread>

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include "linecard/catalogue.h"
#include "linecard/player.h"
#include "linecard/sweep.h"

namespace {

using namespace linecard;

constexpr int exit_passed = 0;
constexpr int exit_failed = 1;
// Also the result of a wrong command line and of any other runtime_error that reaches main, so
// exit_failed is left for scenarios that were played and did not pass.
constexpr int exit_bad_input = 2;

struct Arguments {
  std::string file;
  std::string table;
  int generation = 0;  // none given
  PlayOptions play;
  // hardware_concurrency may return 0 when the number is not known, and at least one child has to
  // run.
  ChildLimits limits{.jobs = std::max(std::thread::hardware_concurrency(), 1U)};
};

std::string library_path() {
  // Looks for the library beside the executable, whatever the working directory is. A failure to
  // read the link throws a filesystem_error, which main reports as a runtime_error.
  return std::filesystem::read_symlink("/proc/self/exe").replace_filename(framework::CardConfig().library);
}

Scenario scenario_of(const Arguments& arguments) {
  Scenario scenario = read_scenario(arguments.file);
  scenario.card.library = library_path();
  return scenario;
}

int run(Arguments arguments) {
  const Scenario scenario = scenario_of(arguments);
  // Without a generation on the command line, the highest one of the scenario is played, the last
  // in the ordered set. run_sweep takes all of them instead.
  arguments.play.generation = arguments.generation != 0 ? arguments.generation : *scenario.generations.rbegin();
  return play(scenario, arguments.play, std::cout).passed() ? exit_passed : exit_failed;
}

int run_sweep(const Arguments& arguments) {
  const Scenario scenario = scenario_of(arguments);
  const std::set<int> generations = arguments.generation != 0 ? std::set{arguments.generation} : scenario.generations;
  return sweep(scenario, generations, arguments.limits, std::cout).passed() ? exit_passed : exit_failed;
}

int print_tables(const Arguments& arguments) {
  if (arguments.table.empty()) {
    list_tables(std::cout);
  } else {
    // The name comes from the command line and has no line in a file, so a refusal begins with
    // "linecard" as its place.
    const TableSchema& table = read_table(Node{.place = "linecard"}.with_text(arguments.table));
    describe_table(table, framework::Card({.library = library_path()}), std::cout);
  }
  return exit_passed;
}

// The options keep references to `arguments`, which therefore has to live until parsing is done.
// Both commands that take a FILE can share its fields, as only one command is accepted.
void declare_commands(CLI::App& app, Arguments& arguments) {
  CLI::App* run = app.add_subcommand("run", "Play a scenario, print the hardware, tear down and report leftovers");
  CLI::App* sweep = app.add_subcommand("sweep", "Play a scenario with each of its SDK calls failing in turn");
  CLI::App* tables = app.add_subcommand("tables", "List the tables, or one table's key, fields and callbacks");
  app.require_subcommand(1);

  for (CLI::App* command : {run, sweep}) {
    command->add_option("FILE", arguments.file, "The scenario")->required();
    command->add_option("--generation", arguments.generation, "The ASIC generation")->check(CLI::Range(1, 2));
  }
  run->add_flag("--calls", arguments.play.print_calls, "Print the SDK calls");
  run->add_flag("--traces", arguments.play.print_traces, "Print the traces");
  CLI::Option* fail_call =
      run->add_option("--fail-call", arguments.play.fault.call, "Fail this SDK call after the set-up");
  fail_call->check(CLI::Range(1, INT32_MAX));
  run->add_flag("--from-then-on", arguments.play.fault.from_then_on, "Fail every later call too")->needs(fail_call);
  sweep->add_option("--jobs", arguments.limits.jobs, "Runs at once")->check(CLI::Range(1, 256));
  // The lowest value is 1, so the 0 that turns the limit off in ChildLimits cannot be given here.
  sweep->add_option("--timeout", arguments.limits.timeout_seconds, "Seconds before a run counts as hung")
      ->check(CLI::Range(1, INT32_MAX));
  tables->add_option("TABLE", arguments.table, "The table to describe");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("A simulated line card with the table server loaded.", "linecard");
  Arguments arguments;
  declare_commands(app, arguments);
  // ParseError is itself a runtime_error, so its handler has to come first.
  try {
    app.parse(argc, argv);
    if (app.got_subcommand("run")) return run(arguments);
    return app.got_subcommand("sweep") ? run_sweep(arguments) : print_tables(arguments);
  } catch (const CLI::ParseError& error) {
    // A request for help also arrives as a ParseError, with exit code 0, and counts as passed.
    return app.exit(error) == 0 ? exit_passed : exit_bad_input;
  } catch (const std::runtime_error& error) {
    std::cerr << error.what() << "\n";
    return exit_bad_input;
  }
}

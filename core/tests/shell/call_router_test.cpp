/*
 * Sends calls through a router and checks where each one ends: at a facility, at the command table
 * or in a refusal. Names starting with "plugin:" are checked against the capability and have their
 * arguments parsed; other names go on with their argument text untouched. Each test passes a fresh
 * Routed record to route(), which fills it from both destinations, so a refusal shows as an error
 * answer with nothing recorded.
 */
#include "shell/call_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace vantrel::shell {
namespace {

// Records the calls it is handed and answers each with its own arguments.
class RecordingFacility : public Facility {
 public:
  // Keeps a reference to the caller's list, so the list must outlive the facility; the records
  // stay readable after the router has destroyed it.
  RecordingFacility(std::string name, std::vector<std::string>& seen) : name_(std::move(name)), seen_(seen) {}
  std::string name() const override { return name_; }
  void handle(Application&, FacilityCall call) override {
    seen_.push_back(name_ + "|" + call.command);
    call.reply(ok_answer(call.args));
  }

 private:
  std::string name_;
  std::vector<std::string>& seen_;
};

struct Routed {
  std::vector<std::string> facility_calls;
  std::vector<std::pair<std::string, std::string>> commands;  // name, argument text
};

// Routes one call through a router with the store and app facilities, a capability that grants
// "store:default" only, and a command table that records what reaches it.
commands::CommandAnswer route(Routed& routed, std::string cmd, std::string args, bool with_dispatcher = true) {
  Application app;
  std::vector<std::unique_ptr<Facility>> facilities;
  facilities.push_back(std::make_unique<RecordingFacility>("store", routed.facility_calls));
  facilities.push_back(std::make_unique<RecordingFacility>("app", routed.facility_calls));
  const std::vector<Capability> capabilities = {{"main-capability", "", {"*"}, true, {"store:default"}}};
  Dispatcher dispatcher;
  // Without this step the dispatcher stays an empty function, which stands for a program with no
  // command table.
  if (with_dispatcher) {
    dispatcher = [&routed](const std::string& name, std::string args_json, commands::Reply reply) {
      routed.commands.emplace_back(name, args_json);
      reply({true, "null"});
    };
  }
  // The router takes over the facilities and the dispatcher but is handed app itself, which is
  // declared earlier and so is destroyed after it.
  CallRouter router(app, std::move(facilities), Permissions(capabilities, "main"), std::move(dispatcher));
  std::optional<commands::CommandAnswer> answer;
  int answers = 0;
  router.route({std::move(cmd), std::move(args), "null"}, [&](commands::CommandAnswer a) {
    ++answers;
    answer = std::move(a);
  });
  // The count is read as soon as route() returns, so the reply must come during the call, and
  // exactly once.
  EXPECT_EQ(answers, 1);
  return answer.value_or(commands::CommandAnswer{});
}

TEST(CallRouter, FacilityCallsAreCheckedAgainstTheCapabilityAndReadAsAnObject) {
  // One object around 60000 arrays is 60001 levels deep, far beyond the limit of 256 that the
  // expected message names.
  const std::string deep = "{\"value\":" + std::string(60000, '[') + std::string(60000, ']') + "}";
  // Expected answers are JSON text, so error messages carry their own quotes and escapes. The
  // first case returns its keys sorted, "key" before "rid", which shows that the facility got a
  // parsed object and not the original text.
  const struct {
    std::string cmd;
    std::string args;
    bool ok;
    std::string answer;
  } cases[] = {
      {"plugin:store|get", R"({"rid":1,"key":"k"})", true, R"({"key":"k","rid":1})"},
      {"plugin:store|set", "[1,2]", false, "\"invalid args for command plugin:store|set: not a JSON object\""},
      {"plugin:store|set", "\"x\"", false, "\"invalid args for command plugin:store|set: not a JSON object\""},
      {"plugin:store|set", deep, false, "\"invalid args for command plugin:store|set: nested deeper than 256 levels\""},
      // The app facility exists, but no permission grants its version command.
      {"plugin:app|version", "{}", false,
       "\"Command plugin:app|version not allowed: no permission of the capability \\\"main-capability\\\" grants it\""},
      {"plugin:store", "{}", false,
       "\"Command plugin:store not allowed: no permission of the capability \\\"main-capability\\\" grants it\""},
  };
  for (const auto& c : cases) {
    Routed routed;
    const auto answer = route(routed, c.cmd, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.cmd << " " << c.args.substr(0, 40);
    EXPECT_EQ(answer.json, c.answer) << c.cmd << " " << c.args.substr(0, 40);
    EXPECT_EQ(routed.facility_calls.size(), c.ok ? 1u : 0u) << c.cmd;
    EXPECT_TRUE(routed.commands.empty());
  }
}

TEST(CallRouter, OtherNamesReachTheCommandTableWithTheirArgumentsUnread) {
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  // Only the exact lower-case prefix with its colon marks a facility call, so "plugin" and
  // "Plugin:store|get" count as ordinary names, as does the empty name. The deep arguments would
  // be refused if anything parsed them here.
  for (const std::string name : {"open_workspace", "", "plugin", "Plugin:store|get"}) {
    Routed routed;
    EXPECT_TRUE(route(routed, name, deep).ok) << name;
    ASSERT_EQ(routed.commands.size(), 1u) << name;
    EXPECT_EQ(routed.commands[0].first, name);
    EXPECT_EQ(routed.commands[0].second, deep);
    EXPECT_TRUE(routed.facility_calls.empty());
  }
  Routed routed;
  EXPECT_EQ(route(routed, "open_workspace", "{}", /*with_dispatcher=*/false).json,
            "\"Command open_workspace not found\"");
}

}  // namespace
}  // namespace vantrel::shell

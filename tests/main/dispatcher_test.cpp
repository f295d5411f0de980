#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>

#include "main/authorized_paths.h"
#include "main/command_bridge.h"
#include "support/fake_app.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Commands that exercise every argument kind and every mode.
Reply kinds(CommandCall& call) {
  OrderedJson out = OrderedJson::object();
  out["text"] = TRY(call.text("text"));
  auto opt = TRY(call.optional_text("opt"));
  out["opt"] = opt ? OrderedJson(*opt) : OrderedJson(nullptr);
  out["flag"] = TRY(call.boolean("flag"));
  out["scale"] = TRY(call.number("scale"));
  out["limit"] = TRY(call.optional_whole_number("limit")).value_or(0);
  out["paths"] = TRY(call.text_list("paths"));
  out["platform"] = static_cast<int>(TRY(call.platform("platform")));
  TRY(call.record("request", [](const Json&) -> Result<bool> { return true; }));
  return out;
}

std::atomic<bool> release_slow{false};
Reply slow(CommandCall&) {
  while (!release_slow.load()) std::this_thread::sleep_for(1ms);
  return OrderedJson("slow done");
}
Reply quick(CommandCall&) { return OrderedJson("quick"); }
Reply throws(CommandCall&) { throw std::runtime_error("the job blew up"); }
Reply needs_window(CommandCall& call) {
  return OrderedJson(TRY(call.window())->label);
}
// Waits for the test's signal, then reaches for the managed state and the platform services.
std::atomic<bool> release_late{false};
Reply late_state(CommandCall& call) {
  while (!release_late.load()) std::this_thread::sleep_for(1ms);
  auto* paths = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  call.app().paths();
  return OrderedJson(paths != nullptr);
}

Reply needs_state(CommandCall& call) {
  auto* paths = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  return OrderedJson(paths != nullptr);
}

const CommandSpec kRows[] = {
    {"kinds", CommandMode::Sync, &kinds},
    {"needs_state", CommandMode::Sync, &needs_state},
    {"slow_pool", CommandMode::TaskPool, &slow},
    {"quick", CommandMode::Sync, &quick},
    {"throws_pool", CommandMode::TaskPool, &throws},
    {"throws_task", CommandMode::Task, &throws},
    {"throws_sync", CommandMode::Sync, &throws},
    {"needs_window", CommandMode::Sync, &needs_window},
    {"late_task", CommandMode::Task, &late_state},
    {"late_pool", CommandMode::TaskPool, &late_state},
};

const CommandTable& table() {
  static const std::span<const CommandSpec> groups[] = {kRows};
  static const CommandTable t(groups);
  return t;
}

struct Harness {
  testing::FakeAppContext app;
  StateRegistry registry;
  Dispatcher dispatcher{table(), registry, app};
  CommandBridge bridge{dispatcher};

  std::future<testing::Settled> send(std::string cmd, Json args, std::optional<std::string> window = "main") {
    auto promise = std::make_shared<std::promise<testing::Settled>>();
    auto future = promise->get_future();
    bridge.submit(Request{std::move(cmd), std::move(args),
                          window ? std::optional<WindowRef>(WindowRef{*window}) : std::nullopt,
                          Responder([promise](bool ok, const OrderedJson& v) { promise->set_value({ok, v}); })});
    return future;
  }
  testing::Settled call(std::string cmd, Json args = Json::object(), std::optional<std::string> window = "main") {
    return send(std::move(cmd), std::move(args), window).get();
  }
};

Json good_args() {
  return {{"text", "t"},   {"opt", nullptr},  {"flag", true},          {"scale", 1.5},
          {"limit", 300},  {"paths", {"a"}},  {"platform", "ghost"},   {"request", Json::object()}};
}

TEST(Dispatcher, BindsEveryArgumentKind) {
  Harness h;
  auto r = h.call("kinds", good_args());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["text"], "t");
  EXPECT_TRUE(r.value["opt"].is_null());
  EXPECT_EQ(r.value["limit"], 300);
  EXPECT_EQ(r.value["platform"], 2);
}

TEST(Dispatcher, ArgumentErrorsNameTheKeyTheCommandAndTheCause) {
  struct Case {
    const char* key;
    Json value;  // null with `remove` set means: leave the key out
    bool remove;
    const char* expected;
  } cases[] = {
      {"text", nullptr, true, "invalid args `text` for command `kinds`: command kinds missing required key text"},
      {"text", 5, false, "invalid args `text` for command `kinds`: invalid type: an integer, expected a string"},
      {"opt", 7, false, "invalid args `opt` for command `kinds`: invalid type: an integer, expected a string"},
      {"flag", nullptr, true, "invalid args `flag` for command `kinds`: command kinds missing required key flag"},
      {"flag", "yes", false, "invalid args `flag` for command `kinds`: invalid type: a string, expected a boolean"},
      {"scale", "2", false, "invalid args `scale` for command `kinds`: invalid type: a string, expected a number"},
      {"limit", "300", false,
       "invalid args `limit` for command `kinds`: invalid type: a string, expected a non-negative whole number"},
      {"limit", -1, false,
       "invalid args `limit` for command `kinds`: invalid value: integer `-1`, expected a non-negative whole number"},
      {"limit", 2.5, false,
       "invalid args `limit` for command `kinds`: invalid value: floating point `2.5`, expected a non-negative whole number"},
      {"paths", "a", false, "invalid args `paths` for command `kinds`: invalid type: a string, expected a list of strings"},
      {"paths", Json::array({"a", 1}), false,
       "invalid args `paths` for command `kinds`: invalid type: an integer, expected a string"},
      {"platform", "Medium", false,
       "invalid args `platform` for command `kinds`: unknown variant `Medium`, expected one of `medium`, `wordpress`, `ghost`"},
      {"request", Json::array(), false,
       "invalid args `request` for command `kinds`: invalid type: an array, expected an object"},
  };
  Harness h;
  for (const auto& c : cases) {
    Json args = good_args();
    if (c.remove) {
      args.erase(c.key);
    } else {
      args[c.key] = c.value;
    }
    auto r = h.call("kinds", args);
    EXPECT_FALSE(r.ok) << c.key;
    EXPECT_EQ(r.value, c.expected) << c.key;
  }
}

TEST(Dispatcher, TheFirstFailingArgumentInTableOrderDecides) {
  Harness h;
  Json args = good_args();
  args.erase("flag");
  args["limit"] = "x";
  auto r = h.call("kinds", args);
  EXPECT_EQ(r.value, "invalid args `flag` for command `kinds`: command kinds missing required key flag");
}

TEST(Dispatcher, ArgumentsThatAreNotAnObjectReadAsMissingKeys) {
  Harness h;
  auto r = h.call("kinds", Json::array({1, 2}));
  EXPECT_EQ(r.value, "invalid args `text` for command `kinds`: command kinds missing required key text");
}

TEST(Dispatcher, NamesMatchExactly) {
  Harness h;
  for (const char* name : {"Quick", "quick ", " quick", "quic", "quickk", ""}) {
    auto r = h.call(name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string("Command ") + name + " not found");
  }
  EXPECT_TRUE(h.call("quick").ok);
}

TEST(Dispatcher, HugeNamesAndPayloadsAreAnsweredNotCrashed) {
  Harness h;
  // The name comes back as a short excerpt: a 50 MB name is no 50 MB error.
  std::string long_name(100000, 'x');
  EXPECT_EQ(h.call(long_name).value, "Command " + std::string(256, 'x') + "\xE2\x80\xA6 (100000 bytes) not found");
  Json args = good_args();
  args["text"] = std::string(32 << 20, 'a');
  auto r = h.call("kinds", args);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["text"].get_ref<const std::string&>().size(), 32u << 20);
}

TEST(Dispatcher, QuickCommandIsAnsweredWhileTwoSlowPoolJobsRun) {
  Harness h;
  release_slow = false;
  // Released on every way out, so that a failed assertion never leaves pool threads spinning.
  struct Release {
    ~Release() { release_slow = true; }
  } release_on_exit;
  auto first = h.send("slow_pool", {});
  auto second = h.send("slow_pool", {});
  auto q = h.send("quick", {});
  ASSERT_EQ(q.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(q.get().value, "quick");
  EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout);
  release_slow = true;
  EXPECT_EQ(first.get().value, "slow done");
  EXPECT_EQ(second.get().value, "slow done");
}

TEST(Dispatcher, AJobThatThrowsRejectsWithItsText) {
  Harness h;
  for (const char* name : {"throws_pool", "throws_task", "throws_sync"}) {
    auto r = h.call(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.value, "the job blew up") << name;
  }
  // The command thread survives and keeps answering.
  EXPECT_TRUE(h.call("quick").ok);
}

TEST(Dispatcher, CommandsThatNeedAWindowRefuseOtherCallers) {
  Harness h;
  EXPECT_EQ(h.call("needs_window", {}, "main").value, "main");
  auto r = h.call("needs_window", {}, std::nullopt);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "command needs_window was not called from a window with a web view");
}

TEST(Dispatcher, MissingManagedStateNamesItsKeyAndTheCommand) {
  Harness h;
  auto r = h.call("needs_state");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "state `authorizedPaths` is not available for command `needs_state`");
  h.registry.manage(std::make_unique<AuthorizedPaths>());
  EXPECT_EQ(h.call("needs_state").value, true);
}

// The shell builds a dispatcher for each request, so a task must not read the dispatcher once
// it has started: here its memory is wiped before the task runs.
TEST(Dispatcher, ATaskOutlivesTheDispatcherThatStartedIt) {
  testing::FakeAppContext app;
  StateRegistry registry;
  registry.manage(std::make_unique<AuthorizedPaths>());
  for (const char* name : {"late_task", "late_pool"}) {
    release_late = false;
    auto promise = std::make_shared<std::promise<testing::Settled>>();
    auto future = promise->get_future();
    alignas(Dispatcher) unsigned char storage[sizeof(Dispatcher)];
    auto* dispatcher = new (storage) Dispatcher(table(), registry, app);
    EXPECT_TRUE(dispatcher->invoke(Request{name, Json::object(), WindowRef{"main"},
                                           Responder([promise](bool ok, const OrderedJson& v) {
                                             promise->set_value({ok, v});
                                           })}));
    dispatcher->~Dispatcher();
    std::memset(storage, 0xA5, sizeof storage);
    release_late = true;
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << name;
    auto settled = future.get();
    EXPECT_TRUE(settled.ok) << name << ": " << settled.value.dump();
    EXPECT_EQ(settled.value, true) << name;
  }
}

// A whole-file read and a download of up to 20 seconds would starve the small task pool (saves,
// dialogs) if many ran there at once: they run as jobs on the blocking pool, as git does.
TEST(CommandTable, BlockingImageWorkRunsOnTheBlockingPool) {
  for (const char* name : {"read_local_image", "fetch_image_bytes", "git_status", "git_commit"}) {
    const CommandSpec* spec = command_table().find(name);
    ASSERT_TRUE(spec) << name;
    EXPECT_EQ(spec->mode, CommandMode::TaskPool) << name;
  }
}

TEST(Dispatcher, RespondsExactlyOnce) {
  int calls = 0;
  Responder responder([&](bool, const OrderedJson&) { ++calls; });
  responder.resolve(1);
  responder.reject("late");
  Responder copy = responder;
  copy.resolve(2);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace sorvane

// The real GTK shell with a test page: window, page policy, assets, bridge, events and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "main/app.h"
#include "shell/embedded_assets.h"
#include "shell/shell_harness.h"
#include "shell/web_memory.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::OpenShell;
using testing::network_processes_running;
using testing::PageFile;
using testing::spin_until;
using testing::TempHome;
using testing::TestAssets;

const char* kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Shell test</title>
<link rel="stylesheet" href="/style.css">
<script type="module" src="/app.js"></script>
<script>window.inlineScriptRan = true;</script>
</head><body><div id="styled" style="color: rgb(1, 2, 3)">styled</div>
<a id="blank" href="https://example.com/" target="_blank">link</a>
<div id="bar" data-drag-region>bar <button id="button">b</button></div></body></html>)HTML";

TestAssets& test_page() {
  static TestAssets assets({
      {"/index.html", kIndex},
      {"/app.js", "window.moduleRan = true;\n"},
      {"/style.css", "body { margin: 0; }\n"},
      // Counts its runs; `this` of a plain function is the window only outside strict (module) code.
      {"/classic.js", "window.classicRuns = (window.classicRuns || 0) + 1;\n"
                      "window.ranAsClassic = (function () { return this === window; })();\n"},
      {"/data/notes.json", "{\"a\": 1}"},
      {"/img/dot.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>"},
  });
  return assets;
}

// The test's commands; anything else goes to the program's own dispatcher.
bool test_commands(Request request, AppContext& app, StateRegistry& registry) {
  if (request.cmd == "echo") {
    request.responder.resolve(OrderedJson(request.args));
    return true;
  }
  if (request.cmd == "count") {
    static std::atomic<int> calls = 0;
    request.responder.resolve(OrderedJson(++calls));
    return true;
  }
  if (request.cmd == "fail") {
    request.responder.reject(OrderedJson(request.args["value"]));
    return true;
  }
  if (request.cmd == "emit_burst") {
    int threads = request.args["threads"], count = request.args["count"];
    std::thread([&app, threads, count, responder = request.responder] {
      std::vector<std::thread> senders;
      for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&app, t, count] {
          for (int i = 0; i < count; ++i) app.events().emit("burst", OrderedJson{{"thread", t}, {"seq", i}});
        });
      }
      for (auto& sender : senders) sender.join();
      responder.resolve("sent");
    }).detach();
    return true;
  }
  return invoke_handler(std::move(request), app, registry);
}

class ShellTest : public ::testing::Test {
 protected:
  TempHome home;
};

TEST_F(ShellTest, WindowOpensAtItsSizeWithoutFrameAndNeverShrinksBelowTheMinimum) {
  OpenShell open(test_page().table(), test_commands);
  GtkWindow* window = open.window();
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  spin_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(window)) == 1200; }, 3s);
  EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(window)), 1200);
  EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(window)), 800);
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_STREQ(gtk_window_get_title(window), "Sorvane");
  GdkPixbuf* icon = gtk_window_get_icon(window);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);

  // The window answers the request with a size of its own; that answer is what is checked.
  gtk_window_resize(window, 400, 300);
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(window)) != 1200; }, 10s));
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_GE(width, 900);
  EXPECT_GE(height, 600);
  EXPECT_EQ(open.run("return [window.innerWidth >= 900, window.innerHeight >= 600];"), Json({true, true}));
}

// The frame the shell paints before the page can: from the window's first frame until the page
// says its own is on the screen, then kept for the next start; a page that never says so is
// shown anyway a few seconds after it loaded.
TEST_F(ShellTest, TheFramePaintedBeforeThePageGoesWhenThePageReportsItsFrameWhichIsKept) {
  OpenShell open(test_page().table(), test_commands);
  EXPECT_TRUE(open.shell().frame_sketch_shown());
  EXPECT_EQ(open.run("window.__SORVANE__.framePainted({width: 1200, height: 800, boxes: "
                     "[[0, 0, 1200, 800, 13, 17, 23, 255, 0], [0, 43, 1200, 1, 35, 44, 54, 255, 0]]}); return true;"),
            true);
  ASSERT_TRUE(spin_until([&] { return !open.shell().frame_sketch_shown(); }, 10s));
  ASSERT_TRUE(spin_until([&] { return static_cast<bool>(shell::load_frame_sketch(home.data_dir())); }, 10s));
  EXPECT_EQ(*shell::load_frame_sketch(home.data_dir()),
            (shell::FrameSketch{1200, 800, {{0, 0, 1200, 800, 13, 17, 23, 255, 0}, {0, 43, 1200, 1, 35, 44, 54, 255, 0}}}));

  // A report that is no sketch still ends the painting, and replaces nothing.
  OpenShell again(test_page().table(), test_commands);
  EXPECT_TRUE(again.shell().frame_sketch_shown());
  again.run("window.__SORVANE__.framePainted({width: 'wide', boxes: 3}); return true;");
  ASSERT_TRUE(spin_until([&] { return !again.shell().frame_sketch_shown(); }, 10s));
  EXPECT_EQ(shell::load_frame_sketch(home.data_dir())->boxes.size(), 2u);
}

TEST_F(ShellTest, APageThatNeverReportsItsFrameIsShownSoonAfterItLoaded) {
  OpenShell open(test_page().table(), test_commands);
  EXPECT_TRUE(open.shell().frame_sketch_shown());
  EXPECT_TRUE(spin_until([&] { return !open.shell().frame_sketch_shown(); }, 20s));
  EXPECT_FALSE(shell::load_frame_sketch(home.data_dir())) << "nothing to keep";
}

TEST_F(ShellTest, PagePolicyBlocksInlineScriptsAndPlainHttpImagesButNotInlineStylesOrHttpsImages) {
  OpenShell open(test_page().table(), test_commands);
  EXPECT_EQ(open.run("return window.inlineScriptRan === true;"), false);
  EXPECT_EQ(open.run("return window.moduleRan === true;"), true);
  EXPECT_EQ(open.run("return getComputedStyle(document.getElementById('styled')).color;"), Json("rgb(1, 2, 3)"));
  // Port 9 on loopback refuses at once; only the policy decides whether a request is made.
  Json violations = open.run(R"JS(
    const blocked = [];
    document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.blockedURI));
    const load = (src) => new Promise((done) => {
      const img = new Image();
      img.onload = img.onerror = () => done();
      img.src = src;
    });
    await load('http://127.0.0.1:9/plain.png');
    await load('https://127.0.0.1:9/secure.png');
    await load('data:image/gif;base64,R0lGODlhAQABAAAAACw=');
    await new Promise((r) => setTimeout(r, 100));
    return blocked;)JS");
  EXPECT_EQ(violations, Json({"http://127.0.0.1:9/plain.png"}));
}

// Libraries such as the equation typesetter add plain script elements for their parts at run time.
TEST_F(ShellTest, ClassicScriptsOfThePageRunAndScriptsFromAnotherHostOfTheSchemeAreRefused) {
  OpenShell open(test_page().table(), test_commands);
  Json result = open.run(R"JS(
    const blocked = [];
    document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.blockedURI));
    const load = (src) => new Promise((done) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = () => done('load');
      script.onerror = () => done('error');
      document.head.appendChild(script);
    });
    const own = [await load('/classic.js'), await load('sorvane://app/classic.js')];
    const elsewhere = await load('//elsewhere/classic.js');
    return { own, elsewhere, runs: window.classicRuns, classic: window.ranAsClassic, blocked };)JS");
  EXPECT_EQ(result["own"], Json({"load", "load"}));
  EXPECT_EQ(result["runs"], 2);
  EXPECT_EQ(result["classic"], true);
  EXPECT_EQ(result["elsewhere"], "error");
  EXPECT_EQ(result["blocked"], Json({"sorvane://elsewhere/classic.js"}));
}

TEST_F(ShellTest, ServesEveryFileWithItsTypeAndPolicyAndAnswers404ForOthers) {
  OpenShell open(test_page().table(), test_commands);
  Json files = open.run(R"JS(
    const out = {};
    for (const path of ['/index.html', '/app.js', '/style.css', '/data/notes.json', '/img/dot.svg', '/missing.js', '/', '/index.html/x']) {
      const res = await fetch(path);
      out[path] = [res.status, res.headers.get('content-type'), (await res.text()).length,
                   (res.headers.get('content-security-policy') || '').startsWith("default-src 'self'")];
    }
    return out;)JS");
  const auto& table = test_page().table();
  auto size_of = [&](std::string_view path) {
    for (const auto& a : table) if (a.path == path) return static_cast<int>(a.size);
    return -1;
  };
  EXPECT_EQ(files["/index.html"], Json({200, "text/html; charset=utf-8", size_of("/index.html"), true}));
  EXPECT_EQ(files["/app.js"], Json({200, "text/javascript; charset=utf-8", size_of("/app.js"), true}));
  EXPECT_EQ(files["/style.css"], Json({200, "text/css; charset=utf-8", size_of("/style.css"), true}));
  EXPECT_EQ(files["/data/notes.json"], Json({200, "application/json", size_of("/data/notes.json"), true}));
  EXPECT_EQ(files["/img/dot.svg"], Json({200, "image/svg+xml", size_of("/img/dot.svg"), true}));
  for (const char* missing : {"/missing.js", "/", "/index.html/x"}) {
    EXPECT_EQ(files[missing][0], 404) << missing;
  }
}

TEST_F(ShellTest, LargeFilesArriveWholeAndADamagedOneFailsItsRequest) {
  // Files this large are unpacked away from the main loop; they must arrive byte for byte, run
  // as scripts, and a damaged one must fail its request rather than hang it.
  std::string big = "window.bigRan = true;\n";
  for (int line = 0; big.size() < 1024 * 1024; ++line) big += "// line " + std::to_string(line) + " of a large chunk\n";
  static TestAssets page({{"/index.html", kIndex}, {"/app.js", ""}, {"/big.js", big}, {"/style.css", ""}});
  static const std::string garbage(4096, '\x5a');
  std::vector<shell::EmbeddedAsset> table = page.table();
  table.push_back(shell::EmbeddedAsset{
      "/broken.js", std::span(reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size()), 512 * 1024, {}});
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  OpenShell open(table, test_commands);
  Json result = open.run(R"JS(
    const texts = await Promise.all([1, 2, 3].map(async () => (await fetch('/big.js')).text()));
    await import('/big.js');
    const broken = await fetch('/broken.js').then((res) => res.status, () => 'failed');
    return { texts, ran: window.bigRan === true, broken };)JS");
  ASSERT_TRUE(result["texts"].is_array()) << result.dump();
  for (const auto& text : result["texts"]) EXPECT_TRUE(text == big) << "a large file arrived changed";
  EXPECT_EQ(result["ran"], true);
  EXPECT_EQ(result["broken"], "failed");
}

TEST_F(ShellTest, ServesTheWholeEmbeddedPage) {
  const auto& assets = shell::embedded_assets();
  ASSERT_FALSE(assets.empty()) << "the build packed no page";
  OpenShell open(assets, test_commands);
  Json paths = Json::array();
  Json sizes = Json::array();
  for (const auto& asset : assets) {
    paths.push_back(std::string(asset.path));
    sizes.push_back(asset.size);
  }
  Json served = open.run("const paths = " + paths.dump() + R"JS(;
    const out = [];
    for (const path of paths) {
      const res = await fetch(path);
      out.push(res.status === 200 ? (await res.arrayBuffer()).byteLength : -res.status);
    }
    return out;)JS");
  EXPECT_EQ(served, sizes);
  EXPECT_EQ(open.run("return document.title;"), "Sorvane");
}

TEST_F(ShellTest, InvokeRoundTripsJsonAndRejectsWithTheCommandsErrorValue) {
  OpenShell open(test_page().table(), test_commands);
  Json args = {{"text", "ünïcødé \u2028 \"quoted\" </script>"}, {"n", 1.5}, {"list", {1, nullptr, true}}};
  EXPECT_EQ(open.run("return await window.__SORVANE__.invoke('echo', " + args.dump() + ");"), args);
  EXPECT_EQ(open.run("try { await window.__SORVANE__.invoke('fail', {value: {code: 'locked', details: null}}); }"
                     " catch (e) { return e; }"),
            Json({{"code", "locked"}, {"details", nullptr}}));
  EXPECT_EQ(open.run("try { await window.__SORVANE__.invoke('no_such'); } catch (e) { return e; }"),
            "Command no_such not found");
  EXPECT_EQ(open.run("return await window.__SORVANE__.invoke('window_minimize');"), nullptr);
}

TEST_F(ShellTest, OnlyTheTopFrameOfOurPageIsAnswered_NotASameOriginSubframe) {
  OpenShell open(test_page().table(), test_commands);
  Json before = open.run("return await window.__SORVANE__.invoke('count');");
  // An about:blank subframe shares the page's origin and sees the message handler too.
  EXPECT_EQ(open.run(R"(
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const handler = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers.sorvane;
    if (!handler) return 'no handler';
    for (const id of [1, 2, 3]) {
      handler.postMessage(JSON.stringify({ kind: 'invoke', id, cmd: 'count', args: {} }));
      handler.postMessage(JSON.stringify({ kind: 'invoke', id, cmd: 'count', args: {}, key: '' }));
    }
    return 'posted';)"),
            "posted");
  // A message of the top frame that bypasses the bridge carries no key either.
  open.run("window.webkit.messageHandlers.sorvane.postMessage(JSON.stringify({kind: 'invoke', id: 9, cmd: 'count'}));"
           " return null;");
  testing::spin_for(std::chrono::milliseconds(500));
  Json after = open.run("return await window.__SORVANE__.invoke('count');");
  EXPECT_EQ(after.get<int>(), before.get<int>() + 1) << "a message without the bridge's key ran a command";
}

TEST_F(ShellTest, PlatformOperationsOutsideThePermittedListAreRefused) {
  OpenShell open(test_page().table(), test_commands);
  for (const char* op : {"plugin:window|close", "plugin:window|set_size", "plugin:window|create",
                         "plugin:opener|open_url", "plugin:dialog|confirm", "plugin:shell|execute"}) {
    EXPECT_EQ(open.run(std::string("try { await window.__SORVANE__.invoke('") + op + "'); } catch (e) { return e; }"),
              std::string("Command ") + op + " not allowed by ACL")
        << op;
  }
  // A huge name comes back as a short excerpt.
  EXPECT_EQ(open.run("try { await window.__SORVANE__.invoke('plugin:' + 'x'.repeat(100000)); } catch (e) { return e; }"),
            "Command plugin:" + std::string(249, 'x') + "\xE2\x80\xA6 (100007 bytes) not allowed by ACL");
  EXPECT_TRUE(open.window_alive());
  // The browser's confirm box is replaced, and its command is not permitted.
  EXPECT_EQ(open.run("try { await window.confirm('Really?'); } catch (e) { return e; }"),
            "Command plugin:dialog|confirm not allowed by ACL");
  EXPECT_EQ(open.run("return await window.__SORVANE__.invoke('plugin:window|is_maximized');"), false);
}

TEST_F(ShellTest, AlertShowsANativeMessageBoxWithoutBlockingThePage) {
  OpenShell open(test_page().table(), test_commands);
  EXPECT_EQ(open.run("window.alert('Saved to disk'); return 'returned';"), "returned");
  GtkWidget* box = nullptr;
  ASSERT_TRUE(spin_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) box = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    return box != nullptr;
  }));
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  EXPECT_STREQ(text, "Saved to disk");
  g_free(text);
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
}

TEST_F(ShellTest, EventsFromWorkerThreadsArriveComplete_AndInEachSendersOrder) {
  OpenShell open(test_page().table(), test_commands);
  Json result = open.run(R"JS(
    const seen = [];
    const unlisten = await window.__SORVANE__.listen('burst', (e) => seen.push([e.payload.thread, e.payload.seq]));
    const answer = await window.__SORVANE__.invoke('emit_burst', {threads: 4, count: 500});
    const eventsBeforeAnswer = seen.length;
    unlisten();
    const next = [0, 0, 0, 0];
    let ordered = true;
    for (const [t, i] of seen) { if (i !== next[t]) ordered = false; next[t] = i + 1; }
    return {answer, eventsBeforeAnswer, ordered, next};)JS");
  EXPECT_EQ(result["answer"], "sent");
  // Every event was sent before the answer, so every one arrived before it.
  EXPECT_EQ(result["eventsBeforeAnswer"], 2000);
  EXPECT_EQ(result["ordered"], true);
  EXPECT_EQ(result["next"], Json({500, 500, 500, 500}));
}

TEST_F(ShellTest, ListenersStopReceivingOnceUnlistened) {
  OpenShell open(test_page().table(), test_commands);
  Json result = open.run(R"JS(
    let count = 0;
    const unlisten = await window.__SORVANE__.listen('burst', () => count++);
    await window.__SORVANE__.invoke('emit_burst', {threads: 1, count: 3});
    unlisten();
    await window.__SORVANE__.invoke('emit_burst', {threads: 1, count: 3});
    return count;)JS");
  EXPECT_EQ(result, 3);
}

TEST_F(ShellTest, WithoutACloseHandlerTheWindowCloses) {
  OpenShell open(test_page().table(), test_commands);
  gtk_window_close(open.window());
  EXPECT_TRUE(spin_until([&] { return !open.window_alive(); }));
}

TEST_F(ShellTest, APreventingCloseHandlerKeepsTheWindowAndWindowCloseEndsIt) {
  OpenShell open(test_page().table(), test_commands);
  open.run(R"JS(
    window.closeRequests = 0;
    await window.__SORVANE__.onCloseRequested((event) => { window.closeRequests++; event.preventDefault(); });)JS");
  gtk_window_close(open.window());
  spin_until([&] { return open.run("return window.closeRequests;") == 1; }, 5s);
  EXPECT_EQ(open.run("return window.closeRequests;"), 1);
  EXPECT_TRUE(open.window_alive());
  open.run("setTimeout(() => window.__SORVANE__.invoke('window_close'), 0);");
  EXPECT_TRUE(spin_until([&] { return !open.window_alive(); }));
}

TEST_F(ShellTest, AnAsyncCloseHandlerThatDoesNotPreventLetsTheWindowClose) {
  OpenShell open(test_page().table(), test_commands);
  open.run(R"JS(
    await window.__SORVANE__.onCloseRequested(async () => { await new Promise((r) => setTimeout(r, 50)); });)JS");
  gtk_window_close(open.window());
  EXPECT_TRUE(spin_until([&] { return !open.window_alive(); }));
}

TEST_F(ShellTest, ARemovedCloseHandlerNoLongerIntercepts) {
  OpenShell open(test_page().table(), test_commands);
  open.run(R"JS(
    const off = await window.__SORVANE__.onCloseRequested((event) => event.preventDefault());
    off();)JS");
  gtk_window_close(open.window());
  EXPECT_TRUE(spin_until([&] { return !open.window_alive(); }));
}

// The visible message box of the shell, or null.
GtkWidget* shown_message_box() {
  GtkWidget* box = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) box = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return box;
}

std::string page_uri(OpenShell& open) {
  const char* uri = webkit_web_view_get_uri(open.shell().web_view());
  return uri ? uri : "";
}

TEST_F(ShellTest, AKilledPageNeverMakesTheWindowUnclosable) {
  OpenShell open(test_page().table(), test_commands);
  open.run("await window.__SORVANE__.onCloseRequested((event) => event.preventDefault());");
  std::string first = page_uri(open);
  webkit_web_view_terminate_web_process(open.shell().web_view());
  // The shell has seen the end once it reloads the page.
  ASSERT_TRUE(spin_until([&] { return page_uri(open) != first; }));
  gtk_window_close(open.window());
  EXPECT_TRUE(spin_until([&] { return !open.window_alive(); }));
}

TEST_F(ShellTest, AnEndedWebProcessReloadsThePageMarkedOnce_ASecondEndSoonAfterWaitsForTheWriter) {
  OpenShell open(test_page().table(), test_commands);
  std::string first = page_uri(open);
  ASSERT_EQ(first.find('?'), std::string::npos);
  webkit_web_view_terminate_web_process(open.shell().web_view());
  ASSERT_TRUE(spin_until([&] { return page_uri(open) == first + "?" + std::string(shell::kRecoveredQuery); }));
  // The new web process may answer from its empty first document before the page commits: wait
  // for the page itself.
  ASSERT_TRUE(spin_until([&] {
    return open.run("return document.readyState + ' ' + location.search;") == "complete ?recovered=1";
  }));

  webkit_web_view_terminate_web_process(open.shell().web_view());
  GtkWidget* box = nullptr;
  ASSERT_TRUE(spin_until([&] { return (box = shown_message_box()) != nullptr; }));
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  EXPECT_NE(std::string(text).find("stopped working again"), std::string::npos);
  g_free(text);
  // The shell reloads or asks in the one callback that saw the end: with the question up, it did
  // not reload.
  EXPECT_FALSE(webkit_web_view_is_loading(open.shell().web_view())) << "no reload before the writer answers";
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  ASSERT_TRUE(spin_until([&] { return open.run("return document.readyState;") == "complete"; }));
  EXPECT_TRUE(open.window_alive());
}

TEST(WebProcessWatch, ReloadsAtOnceUnlessTheLastEndWasWithinTheLoopWindow) {
  shell::WebProcessWatch watch;
  using Next = shell::WebProcessWatch::Next;
  EXPECT_EQ(watch.on_terminated(1'000'000), Next::Reload);
  EXPECT_EQ(watch.on_terminated(1'000'000 + shell::kWebProcessLoopWindowUs - 1), Next::AskFirst);
  EXPECT_EQ(watch.on_terminated(1'000'000 + 3 * shell::kWebProcessLoopWindowUs), Next::Reload);
}

TEST_F(ShellTest, AReloadedPageMustRegisterAgain) {
  OpenShell open(test_page().table(), test_commands);
  open.run("await window.__SORVANE__.onCloseRequested((event) => event.preventDefault());");
  webkit_web_view_reload(open.shell().web_view());
  spin_until([&] { return !webkit_web_view_is_loading(open.shell().web_view()); });
  ASSERT_TRUE(spin_until([&] { return open.run("return document.readyState;") == "complete"; }));
  gtk_window_close(open.window());
  EXPECT_TRUE(spin_until([&] { return !open.window_alive(); }));
}

// What WebKit asked the view's policy about, and what the shell's own rule left undecided. An
// emission hook sees every question; a handler connected after the shell's runs only when the
// shell's handler did not take the decision.
class PolicyWitness {
 public:
  explicit PolicyWitness(WebKitWebView* view) : view_(view) {
    signal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(signal_, 0, &PolicyWitness::on_asked, this, nullptr);
    handler_ = g_signal_connect(view, "decide-policy", G_CALLBACK(&PolicyWitness::on_undecided), this);
  }
  ~PolicyWitness() {
    g_signal_remove_emission_hook(signal_, hook_);
    g_signal_handler_disconnect(view_, handler_);
  }
  PolicyWitness(const PolicyWitness&) = delete;
  PolicyWitness& operator=(const PolicyWitness&) = delete;

  bool asked(const std::string& uri) const { return std::ranges::count(asked_, uri) > 0; }
  const std::vector<std::string>& undecided() const { return undecided_; }

 private:
  static std::string uri_of(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return {};
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri ? uri : "";
  }
  static gboolean on_asked(GSignalInvocationHint*, guint, const GValue* params, gpointer self) {
    auto* witness = static_cast<PolicyWitness*>(self);
    if (g_value_get_object(&params[0]) == witness->view_) {
      auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&params[1]));
      witness->asked_.push_back(uri_of(decision, static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]))));
    }
    return TRUE;
  }
  // Whatever reaches this handler would load: it is recorded, and refused so that nothing does.
  static gboolean on_undecided(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self) {
    std::string uri = uri_of(decision, type);
    if (uri.empty() || uri.starts_with(shell::kPageOrigin)) return FALSE;
    static_cast<PolicyWitness*>(self)->undecided_.push_back(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  WebKitWebView* view_;
  guint signal_ = 0;
  gulong hook_ = 0;
  gulong handler_ = 0;
  std::vector<std::string> asked_;
  std::vector<std::string> undecided_;
};

// Each way a page can leave for another address that WebKit puts to the view's policy. (A form
// and a frame are stopped earlier by the page's content policy, a script's new window by WebKit's
// popup rule, a file address and a restricted port such as 9 by WebKit itself: none of them ever
// asks the view.) The addresses are of a domain
// that never resolves, and the witness refuses whatever the shell would let through: nothing leaves
// the machine even when the rule fails.
TEST_F(ShellTest, NavigationOffThePageAndNewWindowsAreRefusedByTheShell) {
  struct Case {
    const char* how;
    const char* uri;
    const char* script;  // starts the navigation to `uri`
  };
  const Case cases[] = {
      {"a link", "https://sorvane.invalid/link",
       "const a = document.createElement('a'); a.href = 'https://sorvane.invalid/link'; document.body.append(a); a.click();"},
      {"a link for a new window", "ftp://sorvane.invalid/window",
       "const a = document.createElement('a'); a.href = 'ftp://sorvane.invalid/window'; a.target = '_blank';"
       "document.body.append(a); a.click();"},
      {"a page address", "https://sorvane.invalid/address", "location.href = 'https://sorvane.invalid/address';"},
  };
  OpenShell open(test_page().table(), test_commands);
  WebKitWebView* view = open.shell().web_view();
  PolicyWitness witness(view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    open.run(std::string(c.script) + " return null;");
    // The question is put and answered within one emission: once it was asked, the shell has
    // decided, and the witness saw whether the decision was left to WebKit's default.
    ASSERT_TRUE(spin_until([&] { return witness.asked(c.uri); }, 20s)) << c.uri << " never reached the view's policy";
    EXPECT_EQ(witness.undecided(), std::vector<std::string>{});
    EXPECT_STREQ(webkit_web_view_get_uri(view), "sorvane://app/index.html");
  }
  // A link for a new window is handed to the system: its click's default action is prevented.
  EXPECT_EQ(open.run(R"JS(
    let prevented = null;
    window.addEventListener('click', (event) => { prevented = event.defaultPrevented; }, { once: true });
    document.getElementById('blank').click();
    return prevented;)JS"),
            true);
  EXPECT_EQ(open.run("return window.open('https://example.com/') === null && document.title;"), "Shell test");
  EXPECT_STREQ(webkit_web_view_get_uri(view), "sorvane://app/index.html");
}

TEST_F(ShellTest, PageStorageLivesInTheDataFolder) {
  {
    OpenShell open(test_page().table(), test_commands);
    open.run("localStorage.setItem('sorvane:theme', 'dark');");
  }
  // Local storage reaches the disk through WebKit's network process; one started for the next
  // shell before the last has ended could read the file from before its last write.
  EXPECT_TRUE(spin_until([] { return network_processes_running() == 0; }, std::chrono::seconds(10)));
  {
    OpenShell open(test_page().table(), test_commands);
    EXPECT_EQ(open.run("return localStorage.getItem('sorvane:theme');"), "dark");
  }
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "webview"));
}

// The page's view is a document viewer's, and its web process gives back what WebKit caches once it
// nears its own limit, well before the machine runs short.
TEST_F(ShellTest, TheWebViewIsADocumentViewerWithAMemoryLimitOfItsOwn) {
  OpenShell open(test_page().table(), test_commands);
  WebKitWebContext* context = webkit_web_view_get_context(open.shell().web_view());
  EXPECT_EQ(webkit_web_context_get_cache_model(context), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // WebKit takes the web processes' settings only as the context is made, and never hands them back.
  GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(context), "memory-pressure-settings");
  ASSERT_NE(property, nullptr);
  EXPECT_TRUE(property->flags & G_PARAM_CONSTRUCT_ONLY);
  WebKitMemoryPressureSettings* settings = shell::web_process_memory_settings();
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(settings), shell::kWebProcessMemoryLimitMb);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(settings), shell::kConservativeThreshold);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(settings), shell::kStrictThreshold);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(settings), shell::kMemoryPollSeconds);
  webkit_memory_pressure_settings_free(settings);
  // The page in it runs as before.
  EXPECT_EQ(open.run("return document.title;"), "Shell test");
}

// The page asks for a collection of its garbage through the bridge, and the program's extension
// of the web process runs WebKit's release of memory: it answers how long that took, and an
// object that only a weak reference holds is gone right after.
TEST_F(ShellTest, WhenThePageAsksItsGarbageIsCollected) {
  OpenShell open(test_page().table(), test_commands);
  // An object held while the page allocates much (the engine's young collections make it old),
  // then let go of: only a full collection frees it.
  open.run(
      "window.held = { held: new Array(1000).fill(1) }; window.probe = new WeakRef(window.held);"
      "for (let round = 0; round < 20; round++) {"
      "  let junk = []; for (let i = 0; i < 100000; i++) junk.push({ i });"
      "  await new Promise((r) => setTimeout(r, 0));"
      "}"
      "delete window.held; return true;");
  const shell::GarbageCollections& collections = open.shell().collections();
  EXPECT_EQ(collections.started(), 0u);
  open.run("window.__SORVANE__.collectGarbage(); return true;");
  ASSERT_TRUE(spin_until([&] { return collections.last_took_us() >= 0; }, 10s));
  EXPECT_EQ(collections.started(), 1u);
  EXPECT_EQ(open.run("return window.probe.deref() === undefined;"), true);
}

// The collections the page asks for run one at a time, at most one per gap; what is asked
// meanwhile runs once at the gap's end, and a collection that ends after its owner is harmless.
TEST(GarbageCollections, RunOneAtATimeAndAtMostOncePerGap) {
  std::vector<std::function<void(std::int64_t)>> running;
  auto collect = [&](std::function<void(std::int64_t)> done) { running.push_back(std::move(done)); };
  shell::GarbageCollections collections(collect, 100);
  collections.request();
  EXPECT_EQ(collections.started(), 1u);
  collections.request();
  collections.request();
  EXPECT_EQ(collections.started(), 1u);
  running.back()(250);
  EXPECT_EQ(collections.last_took_us(), 250);
  // The gap: the requests kept from before run once at its end.
  collections.request();
  EXPECT_EQ(collections.started(), 1u);
  ASSERT_TRUE(spin_until([&] { return collections.started() == 2u; }, 5s));
  running.back()(-1);
  testing::spin_for(400ms);
  EXPECT_EQ(collections.started(), 2u);
  // After a quiet gap a request runs at once.
  collections.request();
  EXPECT_EQ(collections.started(), 3u);
  {
    shell::GarbageCollections gone(collect, 100);
    gone.request();
  }
  running.back()(1);
  running[running.size() - 2](1);
  testing::spin_for(200ms);
  EXPECT_EQ(collections.started(), 3u);
}

// The real launcher hands the address to the desktop's handler for its scheme; a handler
// made for the test records what it was given.
TEST_F(ShellTest, OpenExternalHandsTheNormalisedAddressToTheDesktopHandler) {
  namespace fs = std::filesystem;
  fs::path apps = home.path() / ".local/share/applications";
  fs::create_directories(apps);
  fs::create_directories(home.path() / ".config");
  fs::path record = home.path() / "opened.txt";
  fs::path recorder = home.path() / "recorder.sh";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::permissions(recorder, fs::perms::owner_all);
  std::ofstream(apps / "sorvane-test-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
  std::ofstream(home.path() / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=sorvane-test-recorder.desktop\n"
         "x-scheme-handler/https=sorvane-test-recorder.desktop\nx-scheme-handler/mailto=sorvane-test-recorder.desktop\n";
  setenv("XDG_DATA_DIRS", (home.path() / "no-system-data").c_str(), 1);

  OpenShell open(test_page().table(), test_commands);
  // The last address is handed over after the refused one: once it arrives, anything the refused
  // one had started would have arrived too.
  Json answers = open.run(R"JS(
    const out = [];
    for (const url of ['HTTPS://Example.COM', 'mailto:writer@example.com', 'file:///etc/passwd',
                       'https://example.com/last']) {
      try { out.push(await window.__SORVANE__.invoke('open_external', {url})); } catch (e) { out.push(e); }
    }
    return out;)JS");
  unsetenv("XDG_DATA_DIRS");
  EXPECT_EQ(answers, Json({nullptr, nullptr, "Only web and mail links open from the preview, not \"file:///etc/passwd\"",
                           nullptr}));
  auto read = [&] {
    std::ifstream in(record);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto all_arrived = [&] {
    std::string text = read();
    return std::ranges::all_of(std::vector<std::string>{"https://example.com/\n", "mailto:writer@example.com\n",
                                                        "https://example.com/last\n"},
                               [&](const std::string& line) { return text.find(line) != std::string::npos; });
  };
  EXPECT_TRUE(spin_until(all_arrived, 10s)) << read();
  std::string text = read();
  EXPECT_EQ(text.find("file:"), std::string::npos) << text;
}

}  // namespace
}  // namespace sorvane

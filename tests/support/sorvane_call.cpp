// Sends one command to the real dispatcher, with fake platform services, and prints the reply.
//
//   sorvane-call '{"cmd": "list_docs", "args": {}, "window": "main"}'
//   echo '{"cmd": "new_doc", "args": {"name": "untitled", "content": ""}}' | sorvane-call
//   sorvane-call '[{"cmd": "workspace_open", "args": {"path": "/tmp/x"}}, {"cmd": "git_status"}]'
//   sorvane-call --commands
//
// Prints {"ok": <value>} or {"err": <value>}, one line per request (an array of requests runs in
// one instance, in order); exits 0 either way, 2 for a malformed request.
// With --commands it prints the names of every command the core registers, as one JSON array.
// Data folders follow the environment (HOME, XDG_DATA_HOME), so run it with a temporary HOME.
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/capability_fs.h"
#include "main/command_groups.h"
#include "support/fake_app.h"

int main(int argc, char** argv) {
  using namespace sorvane;
  // As the program does: a file-size limit fails one write, never the whole run.
  fs::ignore_file_size_signal();
  std::string text;
  if (argc > 1 && std::string_view(argv[1]) == "--commands") {
    OrderedJson names = OrderedJson::array();
    for (std::string_view name : command_names()) names.push_back(std::string(name));
    std::cout << dump_json(names) << "\n";
    return 0;
  }
  if (argc > 1) {
    text = argv[1];
  } else {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  auto parsed = parse_strict_json(text);
  if (!parsed) {
    std::cerr << "sorvane-call: " << parsed.error() << "\n";
    return 2;
  }
  // One request, or an array of them that one program instance answers in turn, one line each.
  std::vector<Json> requests;
  if (parsed->is_array()) {
    for (const auto& item : *parsed) requests.push_back(item);
  } else {
    requests.push_back(*parsed);
  }
  for (const auto& request : requests) {
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      std::cerr << "sorvane-call: expected {\"cmd\": name, \"args\": {...}, \"window\": label}\n";
      return 2;
    }
  }
  testing::HeadlessApp app;
  for (const auto& request : requests) {
    std::optional<std::string> window = "main";
    if (auto it = request.find("window"); it != request.end()) {
      window = it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    }
    Json args = request.value("args", Json::object());
    auto settled = app.call(request["cmd"].get<std::string>(), std::move(args), window);
    OrderedJson out;
    out[settled.ok ? "ok" : "err"] = settled.value;
    std::cout << dump_json(out) << "\n" << std::flush;
  }
  return 0;
}

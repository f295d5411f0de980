// The grammar commands: status, download with its progress events, removal and the check. The
// status is quick; the download runs as one task that waits on the network, the removal is a
// task too, since it waits for a running check to let go of the engine, and the check runs its
// model work as one job on the blocking pool.
#include "grammar/model_download.h"
#include "grammar/model_files.h"
#include "grammar/sentence_correction.h"
#include "main/command_groups.h"

namespace sorvane {
namespace {

using grammar::GrammarState;

constexpr const char* kProgressEvent = "grammar-download-progress";

Reply grammar_status(CommandCall& call) {
  auto* state = TRY(call.state<GrammarState>("service"));
  return grammar::to_json(grammar::grammar_model_status(*state));
}

Reply grammar_download(CommandCall& call) {
  auto* state = TRY(call.state<GrammarState>("service"));
  EventSink& events = call.app().events();
  auto emit_grammar_download_progress = [&events](std::uint64_t received, std::uint64_t total) {
    OrderedJson payload = OrderedJson::object();
    payload["received"] = received;
    payload["total"] = total;
    (void)events.emit(kProgressEvent, payload);  // a page that cannot hear it loses nothing
  };
  return grammar::to_json(TRY(grammar::grammar_download(*state, emit_grammar_download_progress)));
}

Reply grammar_remove(CommandCall& call) {
  auto* state = TRY(call.state<GrammarState>("service"));
  return grammar::to_json(TRY(grammar::grammar_remove(*state)));
}

Reply grammar_correct(CommandCall& call) {
  auto* state = TRY(call.state<GrammarState>("service"));
  auto sentences = TRY(call.text_list("sentences"));
  OrderedJson list = OrderedJson::array();
  for (auto& answer : TRY(grammar::grammar_correct(*state, sentences, TaskRuntime::shared()))) {
    list.push_back(std::move(answer));
  }
  return list;
}

const CommandSpec kRows[] = {
    {"grammar_status", CommandMode::Sync, &grammar_status},
    {"grammar_download", CommandMode::Task, &grammar_download},
    {"grammar_remove", CommandMode::Task, &grammar_remove},
    {"grammar_correct", CommandMode::Task, &grammar_correct},
};

}  // namespace

std::span<const CommandSpec> grammar_commands() { return kRows; }

}  // namespace sorvane

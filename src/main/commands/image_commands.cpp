// Commands for images beside documents and on the web, and for exported files.
#include "base/base64.h"
#include "base/selected_path.h"
#include "main/authorized_paths.h"
#include "main/command_groups.h"
#include "main/images.h"

namespace sorvane {
namespace {

Reply read_local_image_command(CommandCall& call) {
  auto* paths = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto path = TRY(call.text("path"));
  auto base_dir = TRY(call.optional_text("baseDir"));
  return OrderedJson(base64_encode(TRY(images::read_local_image(*paths, path, base_dir))));
}

Reply save_local_image_command(CommandCall& call) {
  auto* paths = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto base_dir = TRY(call.text("baseDir"));
  auto file_name = TRY(call.text("fileName"));
  auto encoded = TRY(call.text("bytesBase64"));
  auto bytes = base64_decode(encoded);
  if (!bytes) return reject_text("Image payload was not valid base64: " + bytes.error());
  return OrderedJson(TRY(images::save_local_image(*paths, base_dir, file_name, *bytes)));
}

Reply fetch_image_bytes_command(CommandCall& call) {
  auto url = TRY(call.text("url"));
  return OrderedJson(base64_encode(TRY(images::fetch_image_bytes(url))));
}

// Runs the export's save dialog and writes `content`; answers the path or null on cancel.
Reply save_export(CommandCall& call, std::string_view title, FileFilter filter, std::string file_name,
                  std::string_view content) {
  std::string extension = filter.extensions.front();
  FileDialog dialog{std::string(title), {std::move(filter)}, std::move(file_name), std::nullopt};
  auto saved = TRY(pick_file_to_save(call.app().dialogs(), dialog, extension, content, call.app().paths()));
  if (!saved) return OrderedJson(nullptr);
  return OrderedJson(saved->path);
}

Reply save_pdf_command(CommandCall& call) {
  auto encoded = TRY(call.text("bytesBase64"));
  auto file_name = TRY(call.text("fileName"));
  auto bytes = base64_decode(encoded);
  if (!bytes) return reject_text("PDF payload was not valid base64: " + bytes.error());
  return save_export(call, "Export PDF", {"PDF Document", {"pdf"}}, std::move(file_name), *bytes);
}

Reply save_tex_command(CommandCall& call) {
  auto content = TRY(call.text("content"));
  auto file_name = TRY(call.text("fileName"));
  return save_export(call, "Export LaTeX", {"LaTeX Document", {"tex"}}, std::move(file_name), content);
}

// Reading a whole image of any size and a download of up to 20 seconds are blocking work: they
// run as jobs on the blocking pool, so that many of them never starve the small pool of tasks
// (saves, dialogs) nor hold up the quick commands.
const CommandSpec kImageCommands[] = {
    {"fetch_image_bytes", CommandMode::TaskPool, &fetch_image_bytes_command},
    {"read_local_image", CommandMode::TaskPool, &read_local_image_command},
    {"save_local_image", CommandMode::Task, &save_local_image_command},
    {"save_pdf", CommandMode::Task, &save_pdf_command},
    {"save_tex", CommandMode::Task, &save_tex_command},
};

}  // namespace

std::span<const CommandSpec> image_commands() { return kImageCommands; }

}  // namespace sorvane

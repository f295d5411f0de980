// Handlers of the document library and of Markdown files opened or saved through dialogs.
#include "base/utf8.h"
#include "library/library.h"
#include "library/names.h"
#include "main/authorized_paths.h"
#include "main/command_groups.h"

namespace sorvane {
namespace {

OrderedJson to_json(const DocRecord& record) {
  OrderedJson out = OrderedJson::object();
  out["name"] = record.name;
  out["path"] = record.path;
  out["content"] = record.content;
  return out;
}

std::string library_file_path(const std::string& library, std::string_view name) {
  return library + "/" + std::string(name);
}

// Runs `body` with the library folder resolved and opened.
template <class Body>
Reply with_library(CommandCall& call, Body body) {
  return body(TRY(library::library_dir(call.app().paths())));
}

// Registers a document that a command opened or created, so that it can be saved to its
// path, and answers its record.
Reply registered_doc(AuthorizedPaths& registry, const library::LibraryDir& library, std::string_view name,
                     library::OpenedDoc doc) {
  return to_json(TRY(retain_selected_file(registry, library.path, library.dir.get(), name, doc.file.get(),
                                          std::move(doc.text))));
}

Reply list_docs_command(CommandCall& call) {
  auto listing = TRY(library::list_docs(call.app().paths()));
  OrderedJson docs = OrderedJson::array();
  for (const auto& doc : listing.docs) {
    OrderedJson item = OrderedJson::object();
    item["name"] = doc.name;
    item["modified"] = doc.modified;
    item["size"] = doc.size;
    docs.push_back(std::move(item));
  }
  OrderedJson out = OrderedJson::object();
  out["root"] = utf8::lossy(listing.root);
  out["docs"] = std::move(docs);
  return out;
}

Reply open_doc_command(CommandCall& call) {
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto name = TRY(call.text("name"));
  return with_library(call, [&](const library::LibraryDir& library) -> Reply {
    return registered_doc(*registry, library, name, TRY(library::read_doc(library.dir.get(), name)));
  });
}

Reply new_doc_command(CommandCall& call) {
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto name = TRY(call.text("name"));
  auto content = TRY(call.text("content"));
  return with_library(call, [&](const library::LibraryDir& library) -> Reply {
    auto created = TRY(library::create_doc_with_free_name(library.dir.get(), name, content));
    return registered_doc(*registry, library, created.name,
                          library::OpenedDoc{std::move(content), std::move(created.file)});
  });
}

Reply rename_doc_command(CommandCall& call) {
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto name = TRY(call.text("name"));
  auto new_name = TRY(call.text("newName"));
  return with_library(call, [&](const library::LibraryDir& library) -> Reply {
    auto doc = TRY(library::rename_doc(library.dir.get(), name, new_name));
    forget_selected_file(*registry, library_file_path(library.path, name));
    return registered_doc(*registry, library, new_name, std::move(doc));
  });
}

Reply duplicate_doc_command(CommandCall& call) {
  auto name = TRY(call.text("name"));
  return OrderedJson(TRY(library::duplicate_doc(call.app().paths(), name)));
}

Reply delete_doc_command(CommandCall& call) {
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto name = TRY(call.text("name"));
  return with_library(call, [&](const library::LibraryDir& library) -> Reply {
    TRY(library::delete_doc_file(library.dir.get(), name));
    forget_selected_file(*registry, library_file_path(library.path, name));
    return OrderedJson(nullptr);
  });
}

Reply open_markdown_command(CommandCall& call) {
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  FileDialog dialog{"Open",
                    {{"Markdown or LaTeX", {"md", "markdown", "txt", "tex"}},
                     {"Markdown", {"md", "markdown", "txt"}},
                     {"LaTeX", {"tex"}}},
                    "",
                    std::nullopt};
  // Opened for reading and writing, so the handle kept for it can write the document back.
  auto picked = TRY(pick_file_to_open(call.app().dialogs(), dialog, fs::FileAccess::Update));
  if (!picked) return OrderedJson(nullptr);
  auto& file = *picked;
  auto registered = TRY(authorize_selected_path(*registry, file.path, file.file.get(), file.folder.get(), file.content));
  OrderedJson out = OrderedJson::object();
  out["path"] = utf8::lossy(registered);
  out["content"] = std::move(file.content);
  return out;
}

Reply save_markdown_command(CommandCall& call) {
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto content = TRY(call.text("content"));
  bool latex = TRY(call.boolean("latex"));
  auto file_name = TRY(call.optional_text("fileName"));
  std::string extension = latex ? "tex" : "md";
  FileDialog dialog{"Save Markdown", {{"Markdown", {"md", "markdown", "txt"}}}, "", std::nullopt};
  if (latex) dialog = FileDialog{"Save LaTeX", {{"LaTeX", {"tex"}}}, "", std::nullopt};
  dialog.file_name = file_name ? *file_name : "untitled." + extension;
  auto saved = TRY(pick_file_to_save(call.app().dialogs(), dialog, extension, content, call.app().paths()));
  if (!saved) return OrderedJson(nullptr);
  auto& file = *saved;
  return OrderedJson(utf8::lossy(TRY(authorize_selected_path(*registry, file.path, file.file.get(), file.folder.get(), content))));
}

Reply save_markdown_to_command(CommandCall& call) {
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto path = TRY(call.text("path"));
  auto content = TRY(call.text("content"));
  // Another program's change is never overwritten unless the writer chose to keep their own
  // version, and then that change goes to the trash rather than away; the answer is then the
  // path it went to (null when the file had not changed after all).
  bool replace_changed = TRY(call.optional_boolean("replaceChanged"));
  if (!replace_changed) {
    TRY(save_selected_file(*registry, path, content, call.app().paths()));
    return OrderedJson(nullptr);
  }
  // A file inside the open folder keeps the other version in that folder's own trash, which
  // stays out of its repository; the folder lock comes before the registry's.
  auto* state = TRY(call.state<library::WorkspaceState>("state"));
  auto current = state->current().lock_ignoring_poison();
  const library::Workspace* open_folder = *current ? &**current : nullptr;
  auto trashed = TRY(save_selected_file(*registry, path, content, call.app().paths(), OutsideChange::MoveToTrash, open_folder));
  // The page tells the writer where the other version went.
  return trashed ? OrderedJson(utf8::lossy(trashed->path)) : OrderedJson(nullptr);
}

const char* disk_state_name(DiskState state) {
  switch (state) {
    case DiskState::Same: return "same";
    case DiskState::Changed: return "changed";
    case DiskState::Missing: return "missing";
  }
  return "same";
}

// Answers {state: "same" | "changed" | "missing", content: the changed file's text or null};
// with `adopt`, the page takes that text, so the next save may write over it.
Reply check_document_file_command(CommandCall& call) {
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto path = TRY(call.text("path"));
  bool adopt = TRY(call.optional_boolean("adopt"));
  auto disk = TRY(check_selected_file(*registry, path, adopt));
  OrderedJson out = OrderedJson::object();
  out["state"] = disk_state_name(disk.state);
  out["content"] = disk.content ? OrderedJson(std::move(*disk.content)) : OrderedJson(nullptr);
  return out;
}

constexpr CommandSpec kLibraryCommands[] = {
    {"list_docs", CommandMode::Inline, list_docs_command},
    {"open_doc", CommandMode::Sync, open_doc_command},
    {"new_doc", CommandMode::Sync, new_doc_command},
    {"rename_doc", CommandMode::Sync, rename_doc_command},
    {"duplicate_doc", CommandMode::Sync, duplicate_doc_command},
    {"delete_doc", CommandMode::Sync, delete_doc_command},
    {"open_markdown", CommandMode::Task, open_markdown_command},
    {"save_markdown", CommandMode::Task, save_markdown_command},
    {"save_markdown_to", CommandMode::Inline, save_markdown_to_command},
    {"check_document_file", CommandMode::Inline, check_document_file_command},
};

}  // namespace

std::span<const CommandSpec> library_commands() { return kLibraryCommands; }

}  // namespace sorvane

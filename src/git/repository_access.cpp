#include "git/repository_access.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "base/quoted_input.h"
#include "base/utf8.h"
#include "git/git_texts.h"
#include "git/unreadable_files.h"

namespace sorvane::git {

void ensure_libgit2() {
  static std::once_flag started;
  std::call_once(started, [] { git_libgit2_init(); });
}

namespace {

// Whether the two paths lead to one folder, however each is spelled.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The first symbolic link at or beneath `path` (a folder's entries are walked, links not
// followed); none when there is none or the path does not exist.
std::optional<std::filesystem::path> first_link(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (error) return std::nullopt;
  if (std::filesystem::is_symlink(status)) return path;
  if (!std::filesystem::is_directory(status)) return std::nullopt;
  for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    if (it->is_symlink(error)) return it->path();
  }
  return std::nullopt;
}

}  // namespace

Status refuse_git_folder_links(git_repository& repo, std::initializer_list<std::string_view> entries) {
  std::filesystem::path git_dir(git_repository_path(&repo));
  for (auto entry : entries) {
    std::filesystem::path walked = git_dir;
    std::filesystem::path rel(entry);
    for (auto it = rel.begin(); it != rel.end(); ++it) {
      walked /= *it;
      bool last = std::next(it) == rel.end();
      auto link = last ? first_link(walked) : std::optional<std::filesystem::path>();
      std::error_code error;
      if (!last && std::filesystem::is_symlink(std::filesystem::symlink_status(walked, error))) link = walked;
      if (link) {
        return fail("Sorvane won't write through the symbolic link .git/" +
                    link->lexically_relative(git_dir).generic_string());
      }
    }
  }
  return {};
}

std::string literal_pathspec(std::string_view rel_path) {
  std::string spec;
  spec.reserve(rel_path.size() * 2);
  for (char c : rel_path) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = byte >= 0x80 || std::isalnum(byte) || c == '/' || c == '.' || c == '_' || c == '-';
    if (!plain) spec += '\\';
    spec += c;
  }
  return spec;
}

std::string_view trimmed_text(std::string_view text) {
  return utf8::is_valid(text) ? utf8::trim(text) : text;
}

Result<RepositoryPtr> open_repository(const std::filesystem::path& root) {
  ensure_libgit2();
  const std::string& native = root.native();
  if (native.empty() || native.find('\0') != std::string::npos) return fail(std::string(kNotARepository));
  // libgit2 opens what it reads blocking: a FIFO or a device where it reads would hold this
  // thread for good. The files it reads to open the repository are looked at first, the
  // others of the git folder once it is known, and stored objects as they are read.
  auto folders = TRY(find_git_folders(root));
  // A folder that is a git folder itself (a bare repository, or one whose ".git" leads back to
  // it, however that is spelled) has no work tree to show, and libgit2 would take its parent
  // or itself for one: the open folder is no repository, for every command as for the folder's
  // own description.
  if (!folders || same_folder(folders->git_dir, root)) return fail(std::string(kNotARepository));
  TRY(refuse_unreadable_git_files(*folders, root));
  git_repository* repo = nullptr;
  if (git_repository_open_ext(&repo, native.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return fail(std::string(kNotARepository));
  }
  RepositoryPtr owned(repo);
  // The work tree is the open folder, or the commands would read and write files outside it
  // (core.worktree may name any folder). One without a work tree is left to each command.
  if (const char* workdir = git_repository_workdir(repo); workdir != nullptr && !same_folder(workdir, root)) {
    return fail(std::string(kNotARepository));
  }
  // The folders libgit2 settled on, when its reading of the configuration moved them.
  GitFolders opened{git_repository_path(repo), git_repository_commondir(repo)};
  if (opened.git_dir.lexically_normal() != (folders->git_dir / "").lexically_normal() ||
      opened.common_dir.lexically_normal() != (folders->common_dir / "").lexically_normal()) {
    TRY(refuse_unreadable_git_files(opened, root));
  }
  TRY(guard_object_reads(*repo, root));
  TRY(refuse_unreadable_configured_files(*repo, root));
  return owned;
}

Status require_work_tree(git_repository& repo) {
  if (git_repository_workdir(&repo) == nullptr) return fail(std::string(kNoWorkTree));
  return {};
}

std::string git_error_text(int code) {
  // libgit2 1.5 may answer a failure without recording an error (1.8 and later always record
  // one); the code then is all there is to say.
  const git_error* error = git_error_last();
  if (error == nullptr || error->message == nullptr) {
    return "libgit2 failed with code " + std::to_string(code);
  }
  if (error->klass == GIT_ERROR_NET || error->klass == GIT_ERROR_SSL) {
    return std::string(kUnreachablePrefix) + error->message;
  }
  return error->message;
}

namespace {

// git's "crud": what it strips from both ends of an identity.
bool is_identity_crud(unsigned char c) {
  return c <= 32 || c == '.' || c == ',' || c == ':' || c == ';' || c == '<' || c == '>' || c == '"' ||
         c == '\\' || c == '\'';
}

// A name or e-mail as git writes it into a commit: crud stripped from both ends, and the line
// break and angle brackets that delimit the identity line dropped wherever they are. Without
// this a name holding a line break would make a malformed commit object.
std::string identity_field(std::string_view text) {
  while (!text.empty() && is_identity_crud(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_identity_crud(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '<' && c != '>') out += c;
  }
  return out;
}

// The configured user.name or user.email, or nothing when it is missing.
std::optional<std::string> configured(git_config& config, const char* key) {
  git_buf value = GIT_BUF_INIT;
  if (git_config_get_string_buf(&value, &config, key) != 0) return std::nullopt;
  std::string out(value.ptr, value.size);
  git_buf_dispose(&value);
  return out;
}

Result<SignaturePtr> signature_now(const std::string& name, const std::string& email) {
  ::git_signature* signature = nullptr;
  int rc = git_signature_now(&signature, name.c_str(), email.c_str());
  if (rc != 0) return fail(git_error_text(rc));
  return SignaturePtr(signature);
}

}  // namespace

Result<SignaturePtr> git_signature(git_repository& repo, const std::optional<Author>& author) {
  if (author) {
    std::string_view name = trimmed_text(author->name);
    std::string_view email = trimmed_text(author->email);
    if (!name.empty() && !email.empty()) {
      // libgit2 takes C strings: a NUL would silently cut the identity short.
      if (name.find('\0') != std::string_view::npos || email.find('\0') != std::string_view::npos) {
        return fail(std::string(kNulInAuthor));
      }
      std::string clean_name = identity_field(name), clean_email = identity_field(email);
      if (!clean_name.empty() && !clean_email.empty()) return signature_now(clean_name, clean_email);
    }
  }
  // The repository's identity, read as libgit2's default signature reads it (every level of
  // the configuration) and cleaned as above.
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, &repo) != 0) return fail(std::string(kSetAuthor));
  ConfigPtr config(raw);
  auto name = configured(*config, "user.name");
  auto email = configured(*config, "user.email");
  if (!name || !email) return fail(std::string(kSetAuthor));
  std::string clean_name = identity_field(*name), clean_email = identity_field(*email);
  if (clean_name.empty() || clean_email.empty()) return fail(std::string(kSetAuthor));
  return signature_now(clean_name, clean_email);
}

std::string short_commit_id(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, &id);
  return std::string(hex, 7);
}

std::optional<git_oid> tree_entry_by_path(git_tree& tree, std::string_view rel_path) {
  git_tree_entry* raw = nullptr;
  if (git_tree_entry_bypath(&raw, &tree, std::string(rel_path).c_str()) != 0) return std::nullopt;
  TreeEntryPtr entry(raw);
  if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return std::nullopt;
  return *git_tree_entry_id(entry.get());
}

CommitPtr head_commit(git_repository& repo) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, &repo) != 0) return nullptr;
  ReferencePtr head(raw);
  git_object* peeled = nullptr;
  if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT) != 0) return nullptr;
  return CommitPtr(reinterpret_cast<git_commit*>(peeled));
}

std::optional<std::string> head_branch(git_repository& repo) {
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, &repo, "HEAD") != 0) return std::nullopt;
  ReferencePtr head(raw);
  if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return std::nullopt;
  std::string_view target = git_reference_symbolic_target(head.get());
  constexpr std::string_view kHeads = "refs/heads/";
  if (!utf8::is_valid(target) || target.substr(0, kHeads.size()) != kHeads) return std::nullopt;
  return std::string(target.substr(kHeads.size()));
}

std::optional<git_oid> remote_tracking_ref(git_repository& repo, const std::string& branch) {
  ReferencePtr upstream;
  git_reference* raw = nullptr;
  if (git_branch_lookup(&raw, &repo, branch.c_str(), GIT_BRANCH_LOCAL) == 0) {
    ReferencePtr local(raw);
    raw = nullptr;
    if (git_branch_upstream(&raw, local.get()) == 0) upstream.reset(raw);
  }
  if (!upstream) {
    std::string name = "refs/remotes/origin/" + branch;
    raw = nullptr;
    if (git_reference_lookup(&raw, &repo, name.c_str()) != 0) return std::nullopt;
    upstream.reset(raw);
  }
  if (git_reference_type(upstream.get()) != GIT_REFERENCE_DIRECT) return std::nullopt;
  return *git_reference_target(upstream.get());
}

Result<std::optional<std::string>> blob_text(git_repository& repo, const git_oid& id) {
  // The size first, from the object's header: looking the blob up reads all of it into
  // memory, and a video of some gigabytes in the history is not text anyway.
  git_odb* odb_raw = nullptr;
  if (int rc = git_repository_odb(&odb_raw, &repo); rc != 0) return fail(git_error_text(rc));
  Owned<git_odb, git_odb_free> odb(odb_raw);
  std::size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (git_odb_read_header(&size, &type, odb.get(), &id) == 0 && size > kMaxBlobText) {
    return std::optional<std::string>();
  }
  git_blob* raw = nullptr;
  if (int rc = git_blob_lookup(&raw, &repo, &id); rc != 0) return fail(git_error_text(rc));
  BlobPtr blob(raw);
  if (git_blob_rawsize(blob.get()) > kMaxBlobText || git_blob_is_binary(blob.get())) {
    return std::optional<std::string>();
  }
  std::string text(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                   static_cast<std::size_t>(git_blob_rawsize(blob.get())));
  if (!utf8::is_valid(text)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

Result<std::string> checked_rel_path(std::string_view text) {
  // The paths the status lists are the paths the commands take. The open folder's naming rule
  // also refuses characters that only other systems keep out of file names (":", "\\", "\"",
  // "?" and the like); git and this system allow them, so a file named so shows as changed and
  // must be committed or discarded like any other, or one such file would hold up every
  // commit of all changes.
  bool valid = !text.empty() && utf8::is_valid(text) && text.find('\0') == std::string_view::npos;
  for (std::size_t start = 0; valid;) {
    std::size_t slash = text.find('/', start);
    std::string_view part = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    // An empty part, ".", ".." and hidden names (the ".git" folder, the trash) never pass.
    valid = !part.empty() && part.front() != '.';
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!valid) return fail(quoted_input(text) + " is not a path inside the open folder");
  return std::string(text);
}

}  // namespace sorvane::git

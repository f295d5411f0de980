// The status walk against libgit2's own status list, run with the status's options (work tree
// and index against HEAD, untracked files one by one, no ignored files, no renames) and read
// by the status's rules, on small repositories made from a seed: ignore rules of every kind in
// nested files, the repository's exclude file and the user's, index states, links, modes,
// submodules, line-ending settings, byte-order marks and odd names, within libgit2's depth.
// Every difference fails unless it stands in the table of intended differences below, and
// git's command line agrees with the walk on that path.
//
// Each run makes 200 repositories from a fresh seed; to repeat or go further:
//   SORVANE_STATUS_SEED=<first seed> SORVANE_STATUS_SEEDS=<how many>
//     build/tests/git_tests --gtest_filter='GitStatusDifferential.*'
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "git/git_handles.h"
#include "git/status.h"
#include "git_fixture.h"

namespace sorvane::git {
namespace {

using testing::GitSandbox;
using testing::run_git;
using testing::write_file;

using Files = std::map<std::string, std::string>;  // path to status word

// ---- the oracle -------------------------------------------------------------------------

// The status's rules from libgit2's flags to a word, in their order: the first rule with one
// of its `any` flags and none of its `none` flags gives the word; no rule, no entry.
struct WordRule {
  unsigned any;
  unsigned none;
  const char* word;
};
constexpr WordRule kWordRules[] = {
    {GIT_STATUS_CONFLICTED, 0, "conflict"},
    {GIT_STATUS_WT_NEW, GIT_STATUS_INDEX_NEW, "untracked"},
    {GIT_STATUS_INDEX_NEW, 0, "added"},
    {GIT_STATUS_INDEX_DELETED | GIT_STATUS_WT_DELETED, 0, "deleted"},
    {GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_RENAMED, 0, "renamed"},
    {GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_TYPECHANGE | GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_TYPECHANGE, 0,
     "modified"},
};

const char* word_of(unsigned flags) {
  for (const auto& rule : kWordRules) {
    if ((flags & rule.any) != 0 && (flags & rule.none) == 0) return rule.word;
  }
  return nullptr;
}

bool shown(const std::string& path) {
  if (!utf8::is_valid(path) || path.ends_with('/')) return false;
  return path.front() != '.' && path.find("/.") == std::string::npos;
}

// libgit2's status list of the repository at `root`, as the page would see it.
Files libgit2_says(const std::filesystem::path& root) {
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open_ext(&raw, root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr), 0);
  RepositoryPtr repo(raw);
  git_status_options options;
  git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  git_status_list* list = nullptr;
  int rc = git_status_list_new(&list, repo.get(), &options);
  EXPECT_EQ(rc, 0) << (git_error_last() ? git_error_last()->message : "");
  Files files;
  if (rc != 0) return files;
  StatusListPtr owned(list);
  for (std::size_t i = 0, n = git_status_list_entrycount(list); i < n; ++i) {
    const git_status_entry* entry = git_status_byindex(list, i);
    const char* path = entry->head_to_index ? entry->head_to_index->old_file.path : entry->index_to_workdir->old_file.path;
    const char* word = word_of(entry->status);
    if (path != nullptr && word != nullptr && shown(path)) files[path] = word;
  }
  return files;
}

// git's command line on the same repository, in the same words.
Files git_says(const std::filesystem::path& root) {
  std::string out = run_git(root, {"status", "--porcelain", "-z", "-uall", "--no-renames"});
  Files files;
  for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
    std::string record = out.substr(start, end - start);
    char x = record[0], y = record[1];
    std::string path = record.substr(3);
    if (x == '!' || !shown(path)) continue;
    files[path] = x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D') ? "conflict"
                  : x == '?'                                                             ? "untracked"
                  : x == 'A'                                                             ? "added"
                  : x == 'D' || y == 'D'                                                 ? "deleted"
                                                                                         : "modified";
  }
  return files;
}

Files walk_says(const std::filesystem::path& root) {
  auto status = status_of(root);
  EXPECT_TRUE(status) << (status ? "" : status.error());
  Files files;
  if (status) {
    for (const auto& file : status->files) files[file.path] = file.status;
  }
  return files;
}

// ---- the generator ----------------------------------------------------------------------

// What a generated repository holds that the table of intended differences asks about.
struct Traits {
  bool fold_case = false;                 // core.ignorecase
  std::set<std::string> submodules;       // their paths
  bool submodule_ignore_settings = false;  // submodule.<name>.ignore or diff.ignoreSubmodules set
  std::set<std::string> rules;            // every ignore rule written anywhere
  std::set<std::string> outside_sparse;   // index entries marked skip-worktree
  std::set<std::string> tracked_folders;  // folders that hold a path of the index
  std::set<std::string> submodules_holding_a_repository;
  bool negation_in_a_folder_file = false;  // a "!" rule in some .gitignore
  bool repository_wide_rules = false;      // info/exclude or the user's excludes file
};

class RepositoryMaker {
 public:
  RepositoryMaker(std::filesystem::path root, std::filesystem::path outside, std::uint32_t seed)
      : root_(std::move(root)), outside_(std::move(outside)), random_(seed) {}

  Traits make() {
    std::filesystem::create_directories(root_);
    git_repository* raw = nullptr;
    EXPECT_EQ(git_repository_init(&raw, root_.c_str(), false), 0);
    repo_.reset(raw);
    configure();
    make_tree();
    commit_first();
    change_everything();
    return traits_;
  }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  template <class List>
  const auto& pick(const List& list) { return list[below(std::size(list))]; }

  static std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
  }

  void config(const char* key, const std::string& value) {
    git_config* raw = nullptr;
    ASSERT_EQ(git_repository_config(&raw, repo_.get()), 0);
    ConfigPtr cfg(raw);
    ASSERT_EQ(git_config_set_string(cfg.get(), key, value.c_str()), 0);
  }

  void configure() {
    if (chance(0.15)) {
      config("core.ignorecase", "true");
      traits_.fold_case = true;
    }
    if (chance(0.1)) config("core.filemode", "false");
    if (chance(0.2)) config("core.autocrlf", pick(std::array{"true", "input", "false"}));
    if (chance(0.05)) config("core.symlinks", "false");
    if (chance(0.05)) config("core.trustctime", "false");
    if (chance(0.2)) {
      // The user's excludes file: named whole, or relative to the top of the work tree.
      bool relative = chance(0.5);
      std::filesystem::path file = relative ? root_ / "my-ignore" : outside_ / "user-ignore";
      write_file(file, ignore_file(false));
      config("core.excludesFile", relative ? "my-ignore" : file.string());
      traits_.repository_wide_rules = true;
    }
    if (chance(0.3)) {
      write_file(root_ / ".git/info/exclude", ignore_file(false));
      traits_.repository_wide_rules = true;
    }
    if (chance(0.15)) {
      write_file(root_ / ".gitattributes", pick(std::array{"* text=auto\n", "*.txt text eol=crlf\n", "*.md -text\n",
                                                            "*.md text\n*.log binary\n", "* text=auto eol=lf\n"}));
    }
    if (chance(0.1)) {
      config("diff.ignoreSubmodules", pick(std::array{"none", "untracked", "dirty", "all"}));
      traits_.submodule_ignore_settings = true;
    }
  }

  static constexpr std::array kFileNames = {
      "a.md", "b.txt", "c.log", "keep.log", "debug.log", "x", "README.md", "readme.md", "Readme.md", "UPPER.MD",
      "caf\xC3\xA9.md", "\xFF\xFE.md", "sp ace.md", "[x].md", "a*b", "q?", "back\\slash", "#hash", "!bang",
      "trail ", "-dash", ".hidden", ".env", "a.tmp", "z.bak", "notes", "Notes", "build", "1", "\xE6\x97\xA5.md"};
  static constexpr std::array kFolderNames = {"notes", "Notes", "doc", "build", "Build", "cache", "tmp", "x", "a",
                                              "b", ".trash", ".hidden", "sp ace", "[d]", "caf\xC3\xA9", "\xFF",
                                              "deep", "logs", "foox"};

  std::string content() {
    switch (below(8)) {
      case 0: return "";
      case 1: return "one\r\ntwo\r\n";
      case 2: return "\xEF\xBB\xBF" "with a mark\n";
      case 3: return "mixed\r\nendings\n";
      case 4: return std::string("bin\0ary\x01\x02", 9);
      case 5: return "no newline at the end";
      default: return "text " + std::to_string(below(1000)) + "\n";
    }
  }

  // One rule of an ignore file, of any kind git reads.
  std::string rule() {
    static constexpr std::array kPatterns = {
        "*.log", "*.md", "*.tmp", "*", "?.md", "[abc]*", "[!a-c]*", "[[:upper:]]*", "[[:alpha:]][[:digit:]]*",
        "**/cache", "doc/**", "a/**/b", "/build", "build/", "notes/*.md", "*/x", "**", "Notes/", "[x].md",
        "\\[x\\].md", "caf*", "\xFF*", "sp\\ ace.md", "\\#hash", "\\!bang", "trail\\ ", "back\\\\slash",
        "[[:x]*", "[![:foo:]]", "foo**/x", "**\\/x", "*.MD", "README.md", "x/", "deep/**/a.md", "logs/**",
        "[a-]*", "[]]*", "*[[:space:]]*", "**/", "/*", "?", "a", "b/", "tmp", "1"};
    std::string text = chance(0.35) ? std::string(pick(kFileNames)) : std::string(pick(kPatterns));
    if (chance(0.15)) text = "/" + text;
    if (chance(0.1) && !text.ends_with('/')) text += "/";
    if (chance(0.2)) text = "!" + text;
    if (chance(0.1)) text += pick(std::array{" ", "  ", "\t", "\\ "});
    traits_.rules.insert(text);
    return text;
  }

  // An ignore file's text: a folder's own .gitignore, or a file for the whole repository.
  std::string ignore_file(bool in_a_folder) {
    std::string text = chance(0.1) ? "\xEF\xBB\xBF" : "";
    const char* end = chance(0.15) ? "\r\n" : "\n";
    auto next_rule = [&] {
      std::string made = rule();
      if (in_a_folder && made.starts_with('!')) traits_.negation_in_a_folder_file = true;
      return made;
    };
    for (std::size_t i = 0, n = 1 + below(6); i < n; ++i) {
      switch (below(12)) {
        case 0: text += std::string("# a comment") + end; break;
        case 1: text += end; break;
        case 2: text += std::string("   ") + end; break;
        default: text += next_rule() + end; break;
      }
    }
    if (chance(0.2)) text += next_rule();  // a last line without its end
    return text;
  }

  std::size_t depth(const std::string& folder) const {
    return folder.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
  }

  bool taken(const std::string& path) const {
    std::error_code ignored;
    return std::filesystem::symlink_status(root_ / path, ignored).type() != std::filesystem::file_type::not_found;
  }

  void make_tree() {
    folders_ = {""};
    for (std::size_t i = 0, n = below(7); i < n; ++i) {
      std::string parent = pick(folders_);
      if (depth(parent) >= 4) continue;
      std::string path = joined(parent, pick(kFolderNames));
      if (taken(path)) continue;
      std::filesystem::create_directories(root_ / path);
      folders_.push_back(path);
    }
    for (std::size_t i = 0, n = 4 + below(20); i < n; ++i) add_file(pick(folders_));
    for (const auto& folder : folders_) {
      if (chance(folder.empty() ? 0.7 : 0.3) && !taken(joined(folder, ".gitignore"))) {
        write_file(root_ / joined(folder, ".gitignore"), ignore_file(true));
        files_.push_back(joined(folder, ".gitignore"));
      }
    }
    if (chance(0.15)) {
      // Links to a file, to a folder, and to nothing.
      for (const char* target : {"a.md", "notes", "nowhere"}) {
        std::string path = joined(pick(folders_), std::string("link-") + target);
        if (taken(path)) continue;
        std::filesystem::create_symlink(target, root_ / path);
        files_.push_back(path);
      }
    }
  }

  void add_file(const std::string& folder) {
    std::string path = joined(folder, pick(kFileNames));
    if (taken(path)) return;
    write_file(root_ / path, content());
    if (chance(0.1)) ::chmod((root_ / path).c_str(), 0755);
    files_.push_back(path);
  }

  Result<IndexPtr> index() {
    git_index* raw = nullptr;
    if (git_repository_index(&raw, repo_.get()) != 0) return fail(std::string("no index"));
    return IndexPtr(raw);
  }

  // A repository of its own at `path`, committed, as a submodule of this one.
  void add_submodule(git_index& index, const std::string& path) {
    std::filesystem::path inner = root_ / path;
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_init(&raw, inner.c_str(), false), 0);
    RepositoryPtr sub(raw);
    write_file(inner / "x.md", "x\n");
    write_file(inner / ".env", "a=1\n");
    if (chance(0.4)) write_file(inner / ".gitignore", ignore_file(true));
    git_index* sub_raw = nullptr;
    ASSERT_EQ(git_repository_index(&sub_raw, sub.get()), 0);
    IndexPtr sub_index(sub_raw);
    for (const char* file : {"x.md", ".env", ".gitignore"}) {
      if (std::filesystem::exists(inner / file)) {
        ASSERT_EQ(git_index_add_bypath(sub_index.get(), file), 0);
      }
    }
    git_oid commit = commit_index(*sub, *sub_index, nullptr);
    submodule_repos_.emplace(path, std::move(sub));
    git_index_entry entry{};
    entry.mode = GIT_FILEMODE_COMMIT;
    entry.id = commit;
    entry.path = path.c_str();
    ASSERT_EQ(git_index_add(&index, &entry), 0);
    std::string name = chance(0.8) ? path : "named-" + std::to_string(below(100));
    modules_ += "[submodule \"" + name + "\"]\n\tpath = " + path + "\n\turl = ./" + path + "\n";
    if (chance(0.15)) {
      modules_ += std::string("\tignore = ") + pick(std::array{"none", "untracked", "dirty", "all"}) + "\n";
      traits_.submodule_ignore_settings = true;
    }
    if (chance(0.1)) {
      config(("submodule." + name + ".ignore").c_str(), pick(std::array{"none", "untracked", "dirty", "all"}));
      traits_.submodule_ignore_settings = true;
    }
    traits_.submodules.insert(path);
  }

  git_oid commit_index(git_repository& repo, git_index& index, const git_commit* parent) {
    git_oid tree_id{};
    EXPECT_EQ(git_index_write_tree(&tree_id, &index), 0);
    EXPECT_EQ(git_index_write(&index), 0);
    git_tree* tree_raw = nullptr;
    EXPECT_EQ(git_tree_lookup(&tree_raw, &repo, &tree_id), 0);
    TreePtr tree(tree_raw);
    git_signature* sig_raw = nullptr;
    EXPECT_EQ(git_signature_new(&sig_raw, "Ada Writer", "ada@example.org", 1700000000, 0), 0);
    SignaturePtr sig(sig_raw);
    git_oid id{};
    const git_commit* parents[] = {parent};
    EXPECT_EQ(git_commit_create(&id, &repo, "HEAD", sig.get(), sig.get(), nullptr, "commit", tree.get(),
                                parent ? 1 : 0, parents),
              0);
    return id;
  }

  void commit_first() {
    auto opened = index();
    ASSERT_TRUE(opened);
    git_index& index = **opened;
    for (const auto& path : files_) {
      // Most files are tracked, ignored ones too (as when a rule came after them).
      if (chance(0.75)) {
        ASSERT_EQ(git_index_add_bypath(&index, path.c_str()), 0) << path;
      }
    }
    if (chance(0.25)) {
      std::string path = joined(pick(folders_), chance(0.5) ? "sub" : "module");
      if (!taken(path)) add_submodule(index, path);
    }
    if (!modules_.empty()) {
      write_file(root_ / ".gitmodules", modules_);
      ASSERT_EQ(git_index_add_bypath(&index, ".gitmodules"), 0);
    }
    commit_index(*repo_, index, nullptr);
  }

  // A file changed in one of the ways the work tree can change.
  void change_file(git_index& index, const std::string& path) {
    std::filesystem::path file = root_ / path;
    switch (below(14)) {
      case 0: write_file(file, content() + "changed\n"); break;
      case 1: write_file(file, "same size? " + std::to_string(below(10)) + "\n"); break;
      case 2: std::filesystem::remove_all(file); break;
      case 3: ::chmod(file.c_str(), chance(0.5) ? 0755 : 0644); break;
      case 4:
        std::filesystem::remove_all(file);
        std::filesystem::create_symlink("a.md", file);
        break;
      case 5:
        std::filesystem::remove_all(file);
        write_file(file / "inside.md", "a folder now\n");
        break;
      case 6:
        // Staged, then perhaps changed again.
        write_file(file, "staged\n");
        if (git_index_add_bypath(&index, path.c_str()) == 0 && chance(0.3)) write_file(file, "after staging\n");
        break;
      case 7:
        // Out of the index, kept on disk: a staged deletion and an untracked file.
        (void)git_index_remove_bypath(&index, path.c_str());
        break;
      case 8:
      case 9: {
        // Assumed unchanged, or outside the sparse checkout; then changed or removed.
        const git_index_entry* stored = git_index_get_bypath(&index, path.c_str(), 0);
        if (stored == nullptr) break;
        git_index_entry copy = *stored;
        std::string kept(stored->path);
        copy.path = kept.c_str();
        if (below(2) == 0) {
          copy.flags |= GIT_INDEX_ENTRY_VALID;
        } else {
          copy.flags_extended |= GIT_INDEX_ENTRY_SKIP_WORKTREE;
          traits_.outside_sparse.insert(kept);
        }
        (void)git_index_add(&index, &copy);
        if (chance(0.5)) std::filesystem::remove_all(file); else write_file(file, "changed unseen\n");
        break;
      }
      case 10: {
        // Left in conflict by a merge.
        git_oid ids[3];
        for (int side = 0; side < 3; ++side) {
          std::string text = "side " + std::to_string(side) + "\n";
          (void)git_blob_create_from_buffer(&ids[side], repo_.get(), text.data(), text.size());
        }
        git_index_entry sides[3]{};
        for (int side = 0; side < 3; ++side) {
          sides[side].mode = GIT_FILEMODE_BLOB;
          sides[side].id = ids[side];
          sides[side].path = path.c_str();
        }
        // Staged first: adding a conflict at a new path leaves the index's stored trees of its
        // folders standing (libgit2 1.5), which git's command line then trusts.
        (void)git_index_add(&index, &sides[1]);
        (void)git_index_conflict_add(&index, &sides[0], &sides[1], &sides[2]);
        write_file(file, "<<<<<<< ours\n=======\n>>>>>>> theirs\n");
        break;
      }
      case 11: {
        // Renamed in case only.
        auto slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string other = name;
        for (char& c : other) {
          auto byte = static_cast<unsigned char>(c);
          if (byte < 0x80) c = static_cast<char>(std::isupper(byte) ? std::tolower(byte) : std::toupper(byte));
        }
        if (other != name && !taken(joined(folder, other))) std::filesystem::rename(file, root_ / joined(folder, other));
        break;
      }
      default:
        write_file(file, read_back(file));  // the same bytes written again
        break;
    }
  }

  static std::string read_back(const std::filesystem::path& file) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ignored))) return "was no file\n";
    return testing::read_file(file);
  }

  void change_submodule(const std::string& path) {
    std::filesystem::path inner = root_ / path;
    switch (below(8)) {
      case 0: write_file(inner / "x.md", "changed\n"); break;
      case 1: write_file(inner / "new.md", "untracked\n"); break;
      case 2: write_file(inner / ".env", "a=2\n"); break;
      case 3: write_file(inner / ".cache/c", "hidden and untracked\n"); break;
      case 4: write_file(inner / "caf\xE9.md", "a Latin-1 name\n"); break;
      case 5: {
        auto& sub = *submodule_repos_.at(path);
        git_index* raw = nullptr;
        ASSERT_EQ(git_repository_index(&raw, &sub), 0);
        IndexPtr sub_index(raw);
        write_file(inner / "x.md", "moved on\n");
        ASSERT_EQ(git_index_add_bypath(sub_index.get(), "x.md"), 0);
        git_commit* head_raw = nullptr;
        git_oid head_id{};
        ASSERT_EQ(git_reference_name_to_id(&head_id, &sub, "HEAD"), 0);
        ASSERT_EQ(git_commit_lookup(&head_raw, &sub, &head_id), 0);
        CommitPtr head(head_raw);
        commit_index(sub, *sub_index, head.get());
        break;
      }
      case 6: {
        git_repository* raw = nullptr;
        ASSERT_EQ(git_repository_init(&raw, (inner / "nested").c_str(), false), 0);
        git_repository_free(raw);
        traits_.submodules_holding_a_repository.insert(path);
        break;
      }
      default: break;  // unchanged
    }
  }

  void change_everything() {
    auto opened = index();
    ASSERT_TRUE(opened);
    git_index& index = **opened;
    std::vector<std::string> paths = files_;
    for (const auto& path : paths) {
      if (chance(0.35)) change_file(index, path);
    }
    for (const auto& path : traits_.submodules) change_submodule(path);
    for (std::size_t i = 0, n = below(6); i < n; ++i) {
      std::string folder = pick(folders_);
      if (chance(0.3) && depth(folder) < 4) {
        folder = joined(folder, pick(kFolderNames));
        if (taken(folder) && !std::filesystem::is_directory(std::filesystem::symlink_status(root_ / folder))) continue;
      }
      std::string path = joined(folder, pick(kFileNames));
      if (taken(path)) continue;
      write_file(root_ / path, content());
      if (chance(0.2)) (void)git_index_add_bypath(&index, path.c_str());
    }
    if (chance(0.1)) {
      std::string path = joined(pick(folders_), "nested");
      if (!taken(path)) {
        git_repository* raw = nullptr;
        ASSERT_EQ(git_repository_init(&raw, (root_ / path).c_str(), false), 0);
        git_repository_free(raw);
        write_file(root_ / path / "n.md", "n\n");
      }
    }
    if (chance(0.05)) std::filesystem::create_directories(root_ / joined(pick(folders_), "empty"));
    if (chance(0.05)) {
      std::string path = joined(pick(folders_), "pipe");
      if (!taken(path)) ::mkfifo((root_ / path).c_str(), 0600);
    }
    ASSERT_EQ(git_index_write(&index), 0);
    for (std::size_t i = 0, n = git_index_entrycount(&index); i < n; ++i) {
      std::string path = git_index_get_byindex(&index, i)->path;
      for (auto slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/', slash - 1)) {
        traits_.tracked_folders.insert(path.substr(0, slash));
        if (slash == 0) break;
      }
    }
  }

  std::filesystem::path root_;
  std::filesystem::path outside_;
  std::mt19937 random_;
  RepositoryPtr repo_;
  Traits traits_;
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
  std::string modules_;
  std::map<std::string, RepositoryPtr> submodule_repos_;
};

// ---- the intended differences -------------------------------------------------------------

// Where the walk and libgit2 differ on purpose, the walk answers as git's command line does
// (each is checked against it): a difference is accepted only when git agrees with the walk
// on that path and the repository has what the entry names.
struct IntendedDifference {
  const char* reason;
  std::function<bool(const Traits&, const std::string& path)> applies;
};

const std::vector<IntendedDifference>& intended_differences() {
  static const std::vector<IntendedDifference> table = {
      {"skip-worktree (a sparse checkout): git never looks for such a file on disk; libgit2 1.5 "
       "reports it deleted when it is missing",
       [](const Traits& traits, const std::string& path) { return traits.outside_sparse.count(path) != 0; }},
      {"a .gitignore outside the sparse checkout (skip-worktree) and gone from disk: git reads its rules "
       "from the index; libgit2 1.5 reads none",
       [](const Traits& traits, const std::string& path) {
         return std::any_of(traits.outside_sparse.begin(), traits.outside_sparse.end(), [&](const std::string& sparse) {
           std::string_view rules = sparse;
           if (!rules.ends_with(".gitignore")) return false;
           rules.remove_suffix(std::string_view(".gitignore").size());
           return (rules.empty() || rules.ends_with('/')) && path.starts_with(rules);
         });
       }},
      {"core.ignorecase on a file system that tells cases apart: git takes a name on disk that differs "
       "from the index's only in case for the tracked file and finds the index's own name missing "
       "(deleted); libgit2 pairs the two names and reports nothing",
       [](const Traits& traits, const std::string&) { return traits.fold_case; }},
      {"a folder-only rule of stars alone (\"*/\", \"**/\"): git ignores the folders it names; libgit2 "
       "1.5 ignores every file too, those of the top folder as well",
       [](const Traits& traits, const std::string&) {
         return std::any_of(traits.rules.begin(), traits.rules.end(), [](const std::string& rule) {
           std::string_view text = rule;
           while (text.ends_with(' ') && !text.ends_with("\\ ")) text.remove_suffix(1);
           if (text.starts_with('!')) text.remove_prefix(1);
           if (text.starts_with('/')) text.remove_prefix(1);
           return text.size() >= 2 && text.ends_with('/') && text.find_first_not_of('*') == text.size() - 1;
         });
       }},
      {"an untracked file in a folder that holds tracked files and that a rule ignores: git ignores "
       "everything untracked in it, as in any ignored folder; libgit2 1.5 lists it",
       [](const Traits& traits, const std::string& path) {
         for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
           if (traits.tracked_folders.count(path.substr(0, slash)) != 0) return true;
         }
         return false;
       }},
      {"a rule that ends in a tab: git trims trailing spaces only, so the tab is part of the pattern; "
       "libgit2 1.5 trims it",
       [](const Traits& traits, const std::string&) {
         return std::any_of(traits.rules.begin(), traits.rules.end(), [](const std::string& rule) { return rule.ends_with('\t'); });
       }},
      {"\"**\" before an escaped slash (\"**\\/x\"): git wants a folder before the slash; libgit2 1.5 reads "
       "\"**/x\", which takes the name in the top folder too",
       [](const Traits& traits, const std::string&) {
         return std::any_of(traits.rules.begin(), traits.rules.end(),
                            [](const std::string& rule) { return rule.find("**\\/") != std::string::npos; });
       }},
      {"a repository made inside a submodule: git counts it as untracked content, so the submodule has "
       "changed; libgit2 1.5 does not look at it",
       [](const Traits& traits, const std::string& path) { return traits.submodules_holding_a_repository.count(path) != 0; }},
      {"\"**/\" right after a name's bytes (\"foo**/x\"): git compares the bytes before the first pattern "
       "character on their own and matches the rest as a pattern of its own, whose leading \"**/\" crosses "
       "folders (\"foox\" and \"foo/a/x\"); libgit2 1.5 matches the whole pattern",
       [](const Traits& traits, const std::string&) {
         return std::any_of(traits.rules.begin(), traits.rules.end(), [](const std::string& rule) {
           auto stars = rule.find("**/");
           return stars != std::string::npos && stars > 0 && rule[stars - 1] != '/' && rule[stars - 1] != '!';
         });
       }},
      {"a \"!\" rule in a folder's .gitignore for a path that the repository's exclude file or the user's "
       "excludes file ignores: git lets the folder's file decide; libgit2 1.5 lets the repository-wide file win",
       [](const Traits& traits, const std::string&) {
         return traits.negation_in_a_folder_file && traits.repository_wide_rules;
       }},
      {"submodule.<name>.ignore in the repository's configuration, and its precedence over "
       "diff.ignoreSubmodules: git reads both, libgit2 neither",
       [](const Traits& traits, const std::string& path) {
         return traits.submodule_ignore_settings && traits.submodules.count(path) != 0;
       }},
  };
  return table;
}

std::uint32_t first_seed() {
  if (const char* seed = std::getenv("SORVANE_STATUS_SEED")) return static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10));
  return std::random_device{}();
}

std::size_t seed_count() {
  if (const char* count = std::getenv("SORVANE_STATUS_SEEDS")) return std::strtoul(count, nullptr, 10);
  return 200;
}

std::string listed(const Files& files) {
  std::ostringstream out;
  for (const auto& [path, word] : files) out << "  " << word << " \"" << path << "\"\n";
  return out.str();
}

TEST(GitStatusDifferential, GeneratedRepositoriesListWhatLibgit2ListsSaveTheIntendedDifferences) {
  GitSandbox sandbox;
  const std::uint32_t first = first_seed();
  const std::size_t count = seed_count();
  // Said first, so that a run that ends the program can be repeated too.
  std::cout << count << " repositories from seed " << first << "\n" << std::flush;
  std::map<std::string, std::size_t> accepted;  // reason to how often it was met
  std::size_t compared_entries = 0;
  std::size_t made = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
    const std::string repeat = "seed " + std::to_string(seed) + " (repeat with SORVANE_STATUS_SEED=" +
                               std::to_string(seed) + " SORVANE_STATUS_SEEDS=1)";
    auto root = sandbox.work() / ("repo-" + std::to_string(seed));
    auto outside = sandbox.work() / ("outside-" + std::to_string(seed));
    std::filesystem::create_directories(outside);
    Traits traits = RepositoryMaker(root, outside, seed).make();
    if (::testing::Test::HasFatalFailure()) FAIL() << "the generator failed at " << repeat;
    Files walk = walk_says(root);
    Files libgit2 = libgit2_says(root);
    compared_entries += libgit2.size();
    if (walk != libgit2) {
      Files git = git_says(root);
      std::set<std::string> paths;
      for (const auto& [path, word] : walk) paths.insert(path);
      for (const auto& [path, word] : libgit2) paths.insert(path);
      for (const auto& path : paths) {
        auto in = [&](const Files& files) { auto f = files.find(path); return f == files.end() ? std::string("-") : f->second; };
        if (in(walk) == in(libgit2)) continue;
        const IntendedDifference* intended = nullptr;
        if (in(walk) == in(git)) {
          for (const auto& entry : intended_differences()) {
            if (entry.applies(traits, path)) intended = &entry;
          }
        }
        if (intended != nullptr) {
          ++accepted[intended->reason];
          continue;
        }
        ADD_FAILURE() << "\"" << path << "\": the walk says " << in(walk) << ", libgit2 " << in(libgit2) << ", git "
                      << in(git) << ", at " << repeat << "\nwalk:\n" << listed(walk) << "libgit2:\n"
                      << listed(libgit2) << "git:\n" << listed(git);
      }
    }
    if (::testing::Test::HasFailure()) {
      // The repository that failed stays for a look, when asked for.
      if (std::getenv("SORVANE_STATUS_KEEP") != nullptr) {
        auto kept = std::filesystem::temp_directory_path() / ("sorvane-status-" + std::to_string(seed));
        std::filesystem::remove_all(kept);
        std::filesystem::rename(sandbox.work(), kept);
        std::cout << "kept in " << kept << "\n";
      }
      break;
    }
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(outside);
    ++made;
  }
  for (const auto& [reason, times] : accepted) std::cout << "intended difference met " << times << " times: " << reason << "\n";
  std::cout << made << " repositories from seed " << first << " agreed, " << compared_entries << " entries of libgit2's\n";
}

}  // namespace
}  // namespace sorvane::git

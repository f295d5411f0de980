// A FIFO planted at any file the program reads never holds it. The files are found by running
// what the page asks at start and after a folder opens under strace, which lists every file
// the program opened or tried to open; a fixed list of the files known to be read stands in
// where strace cannot run. Each file is then replaced by a FIFO in turn, and the same requests
// must all be answered.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

namespace fsys = std::filesystem;
using testing::read_file;
using testing::write_file;

// Runs `program` with `args` in HOME=`home`, its standard output into `output`; stops it after
// `limit`. Answers whether it ended by itself.
bool run_until(const fsys::path& home, const std::vector<std::string>& args, const fsys::path& output,
               std::chrono::seconds limit) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool strace_works() {
  testing::TempHome probe;
  return run_until(probe.path(), {"strace", "-o", "/dev/null", "true"}, probe.path() / "out", std::chrono::seconds(10)) &&
         read_file(probe.path() / "out").empty() && ::access("/usr/bin/strace", X_OK) == 0;
}

// The files beneath `home` that a strace log shows opened, or tried, by name: folders and
// new files of a random name (created exclusively) left out.
std::set<fsys::path> opened_files(const std::string& log, const fsys::path& home) {
  static const std::regex call(R"re(\b(?:open|openat|openat2)\((?:(?:AT_FDCWD(?:<[^>]*>)?|\d+<([^>]*)>), )?"([^"]*)",? ?([^)]*))re");
  std::set<fsys::path> files;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    std::string flags = match[3];
    if (flags.find("O_DIRECTORY") != std::string::npos || flags.find("O_EXCL") != std::string::npos ||
        flags.find("O_PATH") != std::string::npos) {
      continue;
    }
    fsys::path name = match[2].str();
    fsys::path full = name.is_absolute() ? name : fsys::path(match[1].str()) / name;
    full = full.lexically_normal();
    auto relative = full.lexically_relative(home);
    if (relative.empty() || relative.native().starts_with("..")) continue;
    if (fsys::is_directory(fsys::symlink_status(full))) continue;
    files.insert(full);
  }
  return files;
}

class PlantedFifos : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = home_.data_dir();
    folder_ = home_.path() / "notes";
    fsys::create_directories(folder_ / "sub");
    write_file(folder_ / "a.md", "# A\n");
    write_file(folder_ / "sub/b.md", "b\n");
    write_file(folder_ / ".gitignore", "*.tmp\n");
    write_file(folder_ / ".gitattributes", "*.md text\n");
    write_file(folder_ / "sub/.gitignore", "*.bak\n");
    write_file(folder_ / "sub/.gitattributes", "*.bak binary\n");
    // The grammar model as a finished download leaves it, and a folder that is a repository
    // with one commit.
    fsys::create_directories(data_ / "grammar");
    write_file(data_ / "grammar/version.txt", "coedit-small-int8+ort-1.30.0");
    for (const char* name : {"encoder_model.onnx", "decoder_model.onnx", "tokenizer.json", "onnxruntime-linux-x86_64.so"}) {
      write_file(data_ / "grammar" / name, "x");
    }
    std::string path = folder_.string();
    // A folder opened before is one the program may open again without asking.
    write_file(data_ / "workspaces.json", R"({"folders": [")" + path + R"("]})");
    ASSERT_TRUE(call(R"([{"cmd": "workspace_open", "args": {"path": ")" + path + R"("}}, {"cmd": "git_init"},
        {"cmd": "git_commit", "args": {"message": "first", "paths": ["a.md", "sub/b.md"], "author": {"name": "A", "email": "a@example.com"}}},
        {"cmd": "backup_set_settings", "args": {"settings": {"enabled": false, "interval": "daily", "directory": null}}},
        {"cmd": "statistics_set_preferences", "args": {"request": {"enabled": true, "notificationsEnabled": false}}}])"));
    write_file(folder_ / "a.md", "# A changed\n");
    fsys::create_directories(folder_ / ".git/info");
    write_file(folder_ / ".git/info/exclude", "*.log\n");
    write_file(folder_ / ".git/info/attributes", "*.log binary\n");
  }

  // What the page asks at start (it reopens the last folder) and once a folder is open.
  std::string start_and_folder_requests() const {
    return R"([{"cmd": "grammar_status"}, {"cmd": "statistics_get"}, {"cmd": "workspace_recent"},
      {"cmd": "list_docs"}, {"cmd": "backup_get_settings"}, {"cmd": "get_publish_connections"},
      {"cmd": "workspace_open", "args": {"path": ")" + folder_.string() + R"("}},
      {"cmd": "workspace_tree", "args": {"expanded": ["sub"]}}, {"cmd": "workspace_read", "args": {"path": "a.md"}},
      {"cmd": "git_status"}, {"cmd": "git_log", "args": {"path": "a.md"}}, {"cmd": "git_author"},
      {"cmd": "workspace_open", "args": {"path": ")" + folder_.string() + R"("}}])";
  }

  bool call(const std::string& requests, std::vector<std::string> prefix = {}) {
    prefix.insert(prefix.end(), {SORVANE_CALL, requests});
    return run_until(home_.path(), prefix, home_.path() / "replies.json", std::chrono::seconds(20));
  }

  // Every file the requests read: as strace saw them, else the files known to be read.
  std::set<fsys::path> files_read() {
    if (strace_works()) {
      fsys::path log = home_.path() / "strace.log";
      EXPECT_TRUE(call(start_and_folder_requests(), {"strace", "-f", "-y", "-s", "4096", "-e",
                                                     "trace=open,openat,openat2", "-o", log.string()}));
      auto files = opened_files(read_file(log), home_.path());
      fsys::remove(log);
      files.erase(home_.path() / "replies.json");
      return files;
    }
    std::cout << "strace cannot run here: planting at the files known to be read\n";
    return {data_ / "grammar/version.txt", data_ / "grammar/tokenizer.json", data_ / "workspaces.json",
            data_ / "backup-settings.json", folder_ / "a.md", folder_ / ".gitignore", folder_ / ".gitattributes",
            folder_ / "sub/.gitignore", folder_ / "sub/.gitattributes", folder_ / ".git/info/exclude",
            folder_ / ".git/info/attributes", folder_ / ".git/HEAD", folder_ / ".git/config", folder_ / ".git/index"};
  }

  testing::TempHome home_;
  fsys::path data_;
  fsys::path folder_;
};

TEST_F(PlantedFifos, AFifoAtAnyFileReadAtStartOrInTheOpenFolderLeavesEveryRequestAnswered) {
  auto files = files_read();
  // The files the known faults sat at must be among those found.
  for (auto known : {data_ / "grammar/version.txt", folder_ / ".gitignore", folder_ / ".git/info/exclude",
                     folder_ / "sub/.gitignore"}) {
    EXPECT_TRUE(files.count(known)) << known << " was not seen read";
  }
  std::vector<std::string> hung;
  std::string requests = start_and_folder_requests();
  std::size_t expected_replies = 13;
  for (const auto& file : files) {
    std::cout << "planted a FIFO at " << file.lexically_relative(home_.path()).string() << "\n";
    std::string saved;
    bool existed = fsys::is_regular_file(fsys::symlink_status(file));
    if (existed) saved = read_file(file);
    fsys::remove(file);
    fsys::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    bool answered = call(requests);
    auto replies = read_file(home_.path() / "replies.json");
    if (!answered || static_cast<std::size_t>(std::count(replies.begin(), replies.end(), '\n')) != expected_replies) {
      hung.push_back(file.lexically_relative(home_.path()).string() + " (answered: " + replies + ")");
    }
    fsys::remove(file);
    if (existed) write_file(file, saved);
  }
  std::cout << files.size() << " files planted\n";
  std::string list;
  for (const auto& entry : hung) list += "\n  " + entry;
  EXPECT_TRUE(hung.empty()) << "a FIFO at these files held the program:" << list;
}

}  // namespace
}  // namespace sorvane

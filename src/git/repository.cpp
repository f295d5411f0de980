#include "git/repository.h"

#include "git/repository_access.h"
#include "base/utf8.h"

namespace sorvane::git {

namespace {

ConfigPtr configuration_for(const std::optional<std::filesystem::path>& root) {
  ensure_libgit2();
  git_config* raw = nullptr;
  if (root) {
    if (auto repo = open_repository(*root)) {
      if (git_repository_config(&raw, repo->get()) != 0) return nullptr;
      return ConfigPtr(raw);
    }
  }
  if (git_config_open_default(&raw) != 0) return nullptr;
  return ConfigPtr(raw);
}

std::optional<std::string> config_text(git_config& config, const char* name) {
  Buffer value;
  if (git_config_get_string_buf(value.out(), &config, name) != 0) return std::nullopt;
  std::string text = value.str();
  if (!utf8::is_valid(text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<Author> author(const std::optional<std::filesystem::path>& root) {
  ConfigPtr config = configuration_for(root);
  if (!config) return std::nullopt;
  auto name = config_text(*config, "user.name");
  if (!name) return std::nullopt;
  auto email = config_text(*config, "user.email");
  if (!email) return std::nullopt;
  return Author{std::move(*name), std::move(*email)};
}

Status init(const std::filesystem::path& root) {
  ensure_libgit2();
  git_repository_init_options options;
  git_repository_init_options_init(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION);
  options.flags = GIT_REPOSITORY_INIT_MKDIR | GIT_REPOSITORY_INIT_MKPATH |
                  GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE | GIT_REPOSITORY_INIT_NO_REINIT;
  options.initial_head = "main";
  git_repository* raw = nullptr;
  if (int rc = git_repository_init_ext(&raw, root.c_str(), &options); rc != 0) return fail(git_error_text(rc));
  RepositoryPtr released(raw);
  return {};
}

}  // namespace sorvane::git

// Copying a remote repository into a new folder, with its transfer reported as it goes and a
// shared flag that stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "git/remote_credentials.h"

namespace sorvane::git {

/// libgit2's transfer figures at one report: the payload of "git-clone-progress".
struct CloneProgress {
  std::uint32_t received_objects = 0;
  std::uint32_t total_objects = 0;
  std::uint64_t received_bytes = 0;
};

/// {receivedObjects, totalObjects, receivedBytes} in that order.
OrderedJson to_json(const CloneProgress& progress);

inline constexpr std::string_view kCloneProgressEvent = "git-clone-progress";
inline constexpr std::string_view kCloneCancelled = "Clone cancelled";
inline constexpr std::string_view kChooseCloneParent = "Choose the folder to clone into with Choose folder\xE2\x80\xA6";
inline constexpr std::string_view kCloneIntoTitle = "Clone into";

/// The folder a clone goes to: `parent` joined with `name` trimmed of white space, once the
/// trimmed name passes the open folder's name rule (its sentence otherwise).
Result<std::filesystem::path> clone_target(const std::filesystem::path& parent, std::string_view name);

/// Clones the link `url` into `target` with `credentials`: the link is checked, an existing
/// target must be an empty folder (never a link), and every transfer report goes to `report`.
/// `cancel` stops the clone with "Clone cancelled" when it is found set before the transfer,
/// while libgit2 waits on the server (within a tenth of a second), at a report, or once the
/// files are written; a server that moves nothing for the credentials' silence limit ends it
/// with `server_went_silent`. A failure from the clone on removes the folder the clone wrote
/// (never a link or file put at its name) and answers "Clone cancelled" when `cancel` is set,
/// else the silence sentence or the login sentence of the failure. `on_file_written` hears of
/// each file of the work tree as libgit2 writes it, after the transfer (tests act there).
Status clone_repository(const GitCredentials& credentials, std::string_view url, const std::filesystem::path& target,
                        const std::atomic<bool>& cancel, const std::function<void(const CloneProgress&)>& report,
                        const std::function<void(std::string_view path)>& on_file_written = {});

}  // namespace sorvane::git

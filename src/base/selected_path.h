// Paths the user chose in a dialog: turning a dialog's answer into a path, comparing paths,
// and opening a chosen folder or a file beneath its folder.
#pragma once

#include <string>
#include <string_view>

#include "base/capability_fs.h"
#include "base/owned_fd.h"
#include "base/result.h"

namespace sorvane {

/// The comparable form of a path: components split at "/", empty components and "." (other
/// than a leading one) dropped, letter case kept. "/a//./b/" and "/a/b" give the same key.
std::string selected_path_key(std::string_view path);

/// Whether `path` equals `base` or lies beneath it, component by component.
bool selected_path_within(std::string_view path_key, std::string_view base_key);

/// Turns a dialog's answer (a plain path, or a `file` URL of this machine) into a path. Paths
/// that are not valid UTF-8 are refused, since the page could never name them again.
Result<std::string> resolve_selected_path(std::string_view answer);

/// The refusal of a chosen folder that is itself a link.
inline constexpr std::string_view kLinkedFolderRefusal = "Refusing to open a reparse-point directory";

/// The refusal of a path with a NUL in it, which the system would read cut short at the NUL.
inline constexpr std::string_view kNulPathRefusal = "Refusing a path with a NUL character in it";

/// Whether `path` can name a chosen folder or file: a whole path from the root, without a NUL.
/// The refusal is one sentence that quotes a relative path.
Status check_selected_path(std::string_view path);

/// Opens a chosen folder as a folder handle, refusing a folder that is itself a link and a path
/// that check_selected_path refuses.
Result<OwnedFd> open_selected_directory(const std::string& path);

/// A chosen file opened beneath its folder, with that folder's handle; the caller owns both.
struct SelectedHandles {
  OwnedFd file;
  OwnedFd folder;
};

/// Opens a chosen file beneath its parent folder, so that the name cannot lead anywhere else.
/// Only regular files open; the open never blocks on a FIFO or a device.
Result<SelectedHandles> open_selected_file(const std::string& path, fs::FileAccess access);

/// Splits a path into its parent folder and final name (both empty when missing).
std::pair<std::string, std::string> split_selected_path(std::string_view path);

}  // namespace sorvane

// Owners of libgit2 objects. Code outside src/git never sees a libgit2 type; inside it, every
// object lives in one of these so that each early return releases what was opened.
#pragma once

#include <git2.h>

#include <string>

#include "base/owned.h"

namespace sorvane::git {

// Each libgit2 object with its free function, released when the owner goes.
using RepositoryPtr = Owned<git_repository, git_repository_free>;
using IndexPtr = Owned<git_index, git_index_free>;
using TreePtr = Owned<git_tree, git_tree_free>;
using TreeEntryPtr = Owned<git_tree_entry, git_tree_entry_free>;
using CommitPtr = Owned<git_commit, git_commit_free>;
using BlobPtr = Owned<git_blob, git_blob_free>;
using ObjectPtr = Owned<git_object, git_object_free>;
using ReferencePtr = Owned<git_reference, git_reference_free>;
using RemotePtr = Owned<git_remote, git_remote_free>;
using RevwalkPtr = Owned<git_revwalk, git_revwalk_free>;
using StatusListPtr = Owned<git_status_list, git_status_list_free>;
using DiffPtr = Owned<git_diff, git_diff_free>;
using ConfigPtr = Owned<git_config, git_config_free>;
using SignaturePtr = Owned<git_signature, git_signature_free>;

/// A libgit2 text buffer, disposed when it goes.
class Buffer {
 public:
  Buffer() = default;
  ~Buffer() { git_buf_dispose(&buf_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  git_buf* out() { return &buf_; }
  std::string str() const { return buf_.ptr ? std::string(buf_.ptr, buf_.size) : std::string(); }

 private:
  git_buf buf_ = GIT_BUF_INIT;
};

/// Starts libgit2 once for the whole process; every operation of this module calls it before
/// its first libgit2 call. libgit2 is never shut down: the program leaves through _exit.
void ensure_libgit2();

}  // namespace sorvane::git

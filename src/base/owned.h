// One owner for every object a C library hands out with a function to release it: libgit2's
// objects, libcurl's handles, GLib's and GTK's references, cairo's surfaces. The owner runs the
// release function when it goes, so each early return lets go of what was taken.
#pragma once

#include <memory>

namespace sorvane {

namespace detail {
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    Release(object);
  }
};
}  // namespace detail

/// The one owner of a `T*` that `Release` lets go of (`git_repository_free`, `g_object_unref`,
/// `curl_easy_cleanup`, ...). A `std::unique_ptr`: it moves and never copies, and an empty
/// owner releases nothing.
template <class T, auto Release>
using Owned = std::unique_ptr<T, detail::Releaser<Release>>;

/// Hands a C function that answers through a `T**` argument the owner to fill:
/// `g_file_get_contents(path, &text, &length, out_param(error))`. What the function leaves
/// there is owned once the statement ends; what the owner held before is released first.
template <class T, auto Release>
class OutParam {
 public:
  explicit OutParam(Owned<T, Release>& owner) : owner_(owner) { owner_.reset(); }
  ~OutParam() { owner_.reset(object_); }
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;

  operator T**() { return &object_; }

 private:
  Owned<T, Release>& owner_;
  T* object_ = nullptr;
};

/// The `T**` for a C function that answers through an argument, filling `owner`.
template <class T, auto Release>
OutParam<T, Release> out_param(Owned<T, Release>& owner) {
  return OutParam<T, Release>(owner);
}

}  // namespace sorvane

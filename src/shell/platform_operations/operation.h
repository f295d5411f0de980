// What every section of the platform operations shares: the shape of an operation and of its
// entry in the table, and the section lists that the table joins.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "base/json_record.h"
#include "shell/platform_operations/platform_operations.h"

namespace sorvane::shell::platform {

/// An operation runs on the GTK thread with its owner and the page's arguments, read as a record
/// whatever they are (anything but an object holds none), and answers through `reply`.
using Operation = std::function<void(PlatformOperations& platform, const JsonRecord& args, Responder reply)>;

struct Entry {
  std::string_view name;
  // Set for an operation that runs; else `refusal` says why it cannot exist here.
  Operation run;
  std::string_view refusal;
};

inline Entry does(std::string_view name, Operation run) { return Entry{name, std::move(run), {}}; }
inline Entry cannot(std::string_view name, std::string_view why) { return Entry{name, nullptr, why}; }

/// Answers `value` whatever the arguments.
Operation answer(OrderedJson value);
/// Answers what `read` makes of the context.
Operation from_context(std::function<OrderedJson(const PlatformContext&)> read);

/// The window's scale: physical pixels per logical one.
int scale_of(GtkWindow* window);
OrderedJson position(double x, double y);
OrderedJson size(double width, double height);

// The sections of the table, each in its own order; `table()` joins them.
std::vector<Entry> window_operations();
std::vector<Entry> dialog_operations();
std::vector<Entry> event_operations();
std::vector<Entry> app_operations();
std::vector<Entry> web_view_operations();
std::vector<Entry> path_operations();
std::vector<Entry> image_operations();
std::vector<Entry> menu_operations();
std::vector<Entry> resource_operations();

/// Every operation, in table order.
std::vector<Entry> table();

}  // namespace sorvane::shell::platform

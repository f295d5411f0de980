// The scripts the shell injects into the page, before the page's own (see scripts/*.js).
#pragma once

namespace sorvane::shell {

/// window.__SORVANE__: invoke, listen, onCloseRequested and the drag region.
extern const char* const k_bridge_script;
/// window.alert and window.confirm as native message boxes.
extern const char* const k_dialog_script;
/// Links meant for a new window handed to the system.
extern const char* const k_opener_script;

}  // namespace sorvane::shell

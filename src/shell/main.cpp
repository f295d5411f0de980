// The sorvane executable: the application assembled on the GTK/WebKit shell.
#include <unistd.h>

#include <cstdio>

#include "shell/embedded_assets.h"
#include "shell/gtk_shell.h"

int main() {
  sorvane::shell::GtkShell shell(sorvane::shell::options_from_environment(sorvane::shell::embedded_assets()));
  int code = sorvane::app_main(shell);
  // Detached threads (a clone, a download, the retired-credential removal) are not waited for.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

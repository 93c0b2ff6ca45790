// Start at login: an XDG autostart entry, <config folder>/autostart/<app id>.desktop, that
// launches the program with the single argument "--hidden". Like the menu entry, it carries
// the program's summary and its icon (named by the app id), so that desktops' lists of
// programs started at login show it as they show others.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"

namespace tolvenar::host::gtk {

class Autostart {
 public:
  // `config_dir` is the XDG config folder, `program` the absolute path to launch.
  Autostart(std::filesystem::path config_dir, std::string app_id, std::string name,
            std::filesystem::path program);

  // The current user's entry ($XDG_CONFIG_HOME, else ~/.config) for the program this process
  // runs (see login_program).
  static Autostart for_current_user(const std::string& app_id, const std::string& name);

  // True when the entry exists and is not switched off (Hidden=true, or the GNOME key
  // X-GNOME-Autostart-enabled=false, as desktop settings write it). An unreadable entry is
  // an error.
  Result<bool> enabled() const;
  // Writes the entry whole (temporary file, then rename), creating the folder.
  Result<void> enable() const;
  // Removes the entry; no entry is not an error.
  Result<void> disable() const;

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  std::filesystem::path entry_;
  std::string app_id_;
  std::string name_;
  std::filesystem::path program_;
};

// The program a login entry starts, given the running executable (/proc/self/exe) and where
// an install puts the program: the installed path when the running program is the installed
// one, including after an upgrade replaced its file (the kernel then names it "<path>
// (deleted)") and when it was reached through another path to the same file; otherwise
// (a build tree, another prefix) the running executable itself.
std::filesystem::path login_program(const std::filesystem::path& running,
                                    const std::filesystem::path& installed);

// The Exec value (before the key file's own escaping) that runs `program` with `args`,
// each argument quoted where the Desktop Entry rules need it and "%" written as "%%".
std::string desktop_exec_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace tolvenar::host::gtk

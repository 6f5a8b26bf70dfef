#pragma once

#include <QSettings>

#include <filesystem>
#include <memory>

namespace kaldrani::gui {

// The windows' own settings (the engine profile holds the services'): an INI file,
// kaldrani.conf, beside the engine profile in ${XDG_CONFIG_HOME:-$HOME/.config}/kaldrani.
// When it does not exist yet, the "key = value" lines of the window.conf that earlier
// versions wrote there are carried over into it, once; window.conf itself is left as it is.
std::unique_ptr<QSettings> windowSettings();

// Where windowSettings keeps them.
std::filesystem::path windowSettingsPath();

// The file earlier versions kept them in: window.conf beside the engine profile.
std::filesystem::path oldWindowSettingsPath();

} // namespace kaldrani::gui

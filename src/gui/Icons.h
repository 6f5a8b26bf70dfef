#pragma once

#include <QIcon>

// The program's icons, drawn by the program so that no picture file has to be shipped; each
// size is drawn when it is first shown.
namespace kaldrani::gui {

// The toolbar's icon list, 16 by 16: 0 sites, 1 history, 2 whois, 3 IP, 4 home page,
// 5 about, 6 keyword ranking, 7 bulk mail, 9 site health. Another n gives an empty icon.
QIcon toolIcon(int n);

// The application's icon, also the tray icon.
QIcon appIcon();

// The tray menu's items.
enum class MenuIcon { Open, Visit, About, Upgrade, Quit, Schedule, Parallel, Health };
QIcon menuIcon(MenuIcon which);

} // namespace kaldrani::gui

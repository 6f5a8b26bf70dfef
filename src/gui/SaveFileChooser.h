#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kaldrani::gui {

// Asks the user where to save a file, the suggested name first, and returns at once;
// chosen(path) runs once the user has chosen, on parent's thread, unless parent is gone.
// Nothing runs when the user cancels.
void chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter,
                    std::function<void(const QString& path)> chosen);

// Replaces the dialog for tests: chooser gets the suggested name and returns the answer at
// once (empty: cancelled). An empty function restores the real dialog.
void setSaveFileChooser(std::function<QString(const QString& suggested)> chooser);

} // namespace kaldrani::gui

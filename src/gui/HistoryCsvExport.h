#pragma once

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace kaldrani::gui {

// Asks where to save and returns at once; once the user has chosen, writes the records (as
// ReadHistory returns them) there as CSV, UTF-8 with a byte-order mark, replacing the file
// crash-safe. A failure is shown in the application's error box.
void exportHistoryCsv(QWidget* parent, const QString& site, const std::vector<std::vector<std::string>>& records);

} // namespace kaldrani::gui

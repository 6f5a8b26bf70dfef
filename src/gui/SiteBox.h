#pragma once

#include "core/records/DataFolder.h"

class QComboBox;
class QWidget;

namespace kaldrani::gui {

// The site box of the webmaster's windows: a label "站点：" and an editable box at the
// window's top left, named siteBox, offering the listed sites.
QComboBox* addSiteBox(QWidget* window);

// Fills box with the listed sites, keeping the text typed; an empty text becomes the first
// site. Raises records::FileError when the list cannot be read.
void fillSiteBox(QComboBox& box, const kaldrani::records::DataFolder& folder);

} // namespace kaldrani::gui

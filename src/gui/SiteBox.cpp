#include "gui/SiteBox.h"

#include "gui/ToolWindow.h"

#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QSignalBlocker>

namespace kaldrani::gui {

QComboBox* addSiteBox(QWidget* window)
{
    auto* label = new QLabel(QStringLiteral("站点："), window);
    label->setGeometry(8, 10, 40, 20);
    auto* box = new QComboBox(window);
    box->setObjectName(QStringLiteral("siteBox"));
    box->setEditable(true);
    box->setGeometry(48, 10, 200, 22);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->completer()->setCaseSensitivity(Qt::CaseSensitive);
    return box;
}

void fillSiteBox(QComboBox& box, const kaldrani::records::DataFolder& folder)
{
    const QString typed = box.currentText();
    QStringList sites;
    if (kaldrani::records::siteListExists(folder))
        for (const std::string& site : kaldrani::records::loadSiteList(folder))
            if (!site.empty())
                sites << fromUtf8(site);
    const QSignalBlocker quiet(&box);
    box.clear();
    box.addItems(sites);
    box.setEditText(typed.isEmpty() && !sites.isEmpty() ? sites.front() : typed);
}

} // namespace kaldrani::gui

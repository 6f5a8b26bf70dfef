#pragma once

#include "core/records/DataFolder.h"

#include "gui/ToolWindow.h"
#include "gui/WindowId.h"

#include <functional>

#include <optional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace kaldrani::gui {

// The site manager window: the site list as plain text, one site per line.
class SiteListWindow : public ToolWindow {
    Q_OBJECT
public:
    // Creates the window (hidden) and loads the list, or shows sitesAtStart when given: the
    // list as the program read it at its start (empty when missing). It centres itself over
    // centreOver (else over its screen's work area) when first shown.
    explicit SiteListWindow(const kaldrani::records::DataFolder& folder, const QWidget* centreOver = nullptr,
                            const std::optional<std::vector<std::string>>& sitesAtStart = std::nullopt);

    // The site's links and submission windows, offered in the list's context menu for the
    // site on the cursor's line, are shown through opener.
    void setSiteOpener(std::function<void(WindowId, const std::string&)> opener);
    // Shows window id for the site on the cursor's line; nothing for an empty line.
    void openForCurrentLine(WindowId id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadList();
    void showList(const std::vector<std::string>& sites);
    std::string unreadListReason() const;
    void onSaveClicked();
    void onCancelClicked();

    kaldrani::records::DataFolder m_folder;
    QPlainTextEdit* m_siteBox = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // The list on disk was there but not read: the box does not hold it, so a save
    // would replace the user's list with what the box happens to show.
    bool m_listUnread = false;
    std::function<void(WindowId, const std::string&)> m_siteOpener;
};

} // namespace kaldrani::gui

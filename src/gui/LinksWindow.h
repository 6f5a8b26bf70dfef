#pragma once

#include "core/records/DataFolder.h"
#include "core/webmaster/LinkCheck.h"

#include "gui/ToolWindow.h"

#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kaldrani::gui {

class Runner;
class RunStop;

// The friend-link window (友情链接): a site's partners, kept as a list the user edits or
// taken from its home page, each checked for a link back as the run goes, with progress
// and a Stop button.
class LinksWindow : public ToolWindow {
    Q_OBJECT
public:
    // Creates the window hidden. openSubmit shows the submission window for a site.
    LinksWindow(Runner& runner, const kaldrani::records::DataFolder& folder,
                std::function<void(const std::string&)> openSubmit, QWidget* parent = nullptr);
    ~LinksWindow() override;

    static constexpr int kClientWidth = 680;
    static constexpr int kClientHeight = 440;

    // Picks site and shows its kept partner list.
    void showSite(const std::string& site);

protected:
    void showEvent(QShowEvent* event) override;
    // Closed during a run: the run stops too.
    void closeEvent(QCloseEvent* event) override;

private:
    void onCheckClicked();
    void onStopClicked();
    void onSaveListClicked();
    void onSubmitClicked();
    void loadPartnerList();
    void reloadSiteList();
    void setRunning(bool running);
    // From the run, on this window's thread.
    void showProgress(const kaldrani::webmaster::LinkCheckProgress& progress);
    void addResult(const kaldrani::webmaster::PartnerResult& result);
    void finish(const kaldrani::webmaster::LinkCheckReport& report);

    Runner& m_runner;
    kaldrani::records::DataFolder m_folder;
    std::function<void(const std::string&)> m_openSubmit;
    QComboBox* m_siteBox = nullptr;
    QPushButton* m_checkButton = nullptr;
    QAbstractButton* m_stopButton = nullptr;
    QPushButton* m_submitButton = nullptr;
    QPlainTextEdit* m_partnerBox = nullptr;
    QPushButton* m_saveListButton = nullptr;
    QTableWidget* m_resultTable = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    std::shared_ptr<RunStop> m_stop;
    std::string m_listSite; // the site whose list the box shows
};

} // namespace kaldrani::gui

#pragma once

#include "core/records/DataFolder.h"
#include "core/webmaster/Submission.h"

#include "gui/ToolWindow.h"

#include <memory>
#include <string>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kaldrani::gui {

class Runner;
class RunStop;

// The URL submission window (链接提交): a site's URLs, typed or read from its sitemaps,
// pushed to Baidu and IndexNow with the site's secrets, each answer shown in words, with
// progress and a Stop button. Secrets typed here are kept readable by the user only and
// never shown again.
class SubmitWindow : public ToolWindow {
    Q_OBJECT
public:
    SubmitWindow(Runner& runner, const kaldrani::records::DataFolder& folder, QWidget* parent = nullptr);
    ~SubmitWindow() override;

    static constexpr int kClientWidth = 560;
    static constexpr int kClientHeight = 470;

    // Picks site and says which of its secrets are stored.
    void showSite(const std::string& site);

protected:
    void showEvent(QShowEvent* event) override;
    // Closed during a run: the run stops too.
    void closeEvent(QCloseEvent* event) override;

private:
    void onSitemapClicked();
    void onSubmitClicked();
    void onStopClicked();
    void onSaveCredentialsClicked();
    void reloadSiteList();
    void showStoredCredentials();
    void setRunning(bool running);
    // From the run, on this window's thread.
    void showProgress(const kaldrani::webmaster::SubmitProgress& progress);

    Runner& m_runner;
    kaldrani::records::DataFolder m_folder;
    QComboBox* m_siteBox = nullptr;
    QPushButton* m_sitemapButton = nullptr;
    QPlainTextEdit* m_urlBox = nullptr;
    QCheckBox* m_newOnlyBox = nullptr;
    QLineEdit* m_tokenEdit = nullptr;
    QLineEdit* m_keyEdit = nullptr;
    QPushButton* m_saveCredentialsButton = nullptr;
    QLabel* m_storedLabel = nullptr;
    QPushButton* m_submitButton = nullptr;
    QAbstractButton* m_stopButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPlainTextEdit* m_resultBox = nullptr;
    std::shared_ptr<RunStop> m_stop;
};

} // namespace kaldrani::gui

#pragma once

#include "core/queries/KeywordSearch.h"
#include "core/records/DataFolder.h"

#include <QString>
#include "gui/ToolWindow.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kaldrani::gui {

class Runner;

// The keyword ranking window: a site, a keyword, the engines and a page range in; the
// site's position in each engine out, with a button per engine that opens the engine's
// last result page in the browser.
class KeywordWindow : public ToolWindow, public kaldrani::queries::KeywordView {
    Q_OBJECT
public:
    // Creates the window hidden with the site list loaded into its site box, or with
    // sitesAtStart when given: the list as the program read it at its start (empty when
    // missing). Its scans run on runner.
    KeywordWindow(Runner& runner, const kaldrani::records::DataFolder& folder, QWidget* parent = nullptr,
                  const std::optional<std::vector<std::string>>& sitesAtStart = std::nullopt);

    static constexpr int kClientWidth = 490;
    static constexpr int kClientHeight = 314;

    // The page the engine's "官网查询" button opens; empty until its first scan.
    const QString& lastPageUrl(kaldrani::SearchEngine e) const { return m_lastPageUrl[index(e)]; }
    // Whether the track box still waits for a read or a change of the files.
    bool trackPending() const { return m_trackBusy; }

    // KeywordView, called from the scan's thread: each change reaches the widgets on this
    // window's thread through the runner and shows at once. Meanwhile the window repaints
    // and answers the desktop, and drops clicks and keys but those on its stop button.
    void clearResult(kaldrani::SearchEngine engine) override;
    void setProgress(kaldrani::SearchEngine engine, long long page) override;
    void setResult(kaldrani::SearchEngine engine, const kaldrani::queries::KeywordOutcome& outcome) override;
    void setNotSelected(kaldrani::SearchEngine engine) override;
    void setLastPageUrl(kaldrani::SearchEngine engine, const std::string& url) override;
    void setLookupVisible(kaldrani::SearchEngine engine, bool visible) override;
    void setRunning(bool running) override;

signals:
    // The track box shows what the files held for the site and keyword typed.
    void trackShown();

private:
    static std::size_t index(kaldrani::SearchEngine e) { return static_cast<std::size_t>(e); }
    void createControls();
    void loadSiteList();
    void showSiteList(const std::vector<std::string>& sites);
    // Shows whether the site and keyword typed are tracked, once the files are read off
    // this thread.
    void showTracked();
    void trackAnswered(bool trackable, bool tracked, const std::string& error);
    void onQueryClicked();
    void onTrackClicked();
    void openLastPage(kaldrani::SearchEngine e);
    void showResultText(kaldrani::SearchEngine engine, const QString& text);

    Runner& m_runner;
    QAbstractButton* m_stopButton = nullptr;
    kaldrani::records::DataFolder m_folder;
    QFrame* m_queryPanel = nullptr;
    QFrame* m_resultPanel = nullptr;
    QComboBox* m_siteBox = nullptr;
    QLineEdit* m_keywordEdit = nullptr;
    QPushButton* m_queryButton = nullptr;
    QSpinBox* m_firstPageSpin = nullptr;
    QSpinBox* m_lastPageSpin = nullptr;
    // Whether `track` scans the keyword for the site; only a listed site's can be.
    QCheckBox* m_trackBox = nullptr;
    kaldrani::PerEngine<QCheckBox*> m_checks{};
    kaldrani::PerEngine<QLineEdit*> m_results{};
    kaldrani::PerEngine<QToolButton*> m_lookups{};
    kaldrani::PerEngine<QString> m_lastPageUrl;
    bool m_trackBusy = false;
    bool m_trackStale = false;
};

} // namespace kaldrani::gui

#pragma once

#include "core/lookups/SiteHealth.h"
#include "core/records/DataFolder.h"
#include "core/tracking/HealthChanges.h"
#include "gui/ToolWindow.h"

#include <QColor>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kaldrani::gui {

class Runner;

// The site health window: for each site of the site list, when its domain and its
// certificate run out and how many days are left, whether the certificate verifies and
// whether the name resolves. Days left within the thresholds `track --health` tells of are
// marked as a warning, an expiry past or a check that failed as a failure.
class HealthWindow : public ToolWindow {
    Q_OBJECT
public:
    // Creates the window hidden; its checks run on runner.
    HealthWindow(Runner& runner, const kaldrani::records::DataFolder& folder, QWidget* parent = nullptr);

    static constexpr int kClientWidth = 620;
    static constexpr int kClientHeight = 330;

    // The grid's columns.
    enum Column { Site, DomainExpiry, DomainDays, CertificateExpiry, CertificateDays, Certificate, Resolves, ColumnCount };

    // Text colours of the days left: enough, within the threshold, past.
    static inline const QColor kEnoughDays{0, 120, 0};

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The listed sites into the grid's rows, each without a result yet.
    void loadSites();
    // Checks every site in the grid, one after another.
    void onCheckClicked();
    // The run's call, from its thread: the site of row is being checked.
    void showChecking(int row);
    // The run's call, from its thread: row's checks came to this.
    void showChecks(int row, const std::vector<kaldrani::lookups::HealthCheck>& checks);
    void runEnded(std::optional<int> checked);

    Runner& m_runner;
    kaldrani::records::DataFolder m_folder;
    kaldrani::tracking::HealthThresholds m_thresholds;
    QPushButton* m_checkButton = nullptr;
    QAbstractButton* m_stopButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QTableWidget* m_grid = nullptr;
    std::vector<std::string> m_sites;
    bool m_running = false;
};

} // namespace kaldrani::gui

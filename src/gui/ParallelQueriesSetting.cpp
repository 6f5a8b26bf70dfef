#include "gui/ParallelQueriesSetting.h"

#include "core/queries/KeywordRun.h"
#include "core/queries/SiteOverviewRun.h"
#include "gui/ErrorBox.h"
#include "gui/Icons.h"
#include "gui/WindowSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace kaldrani::gui {

namespace {

const QString kKey = QStringLiteral("parallel-queries");

bool offered(int jobs)
{
    return std::find(std::begin(ParallelQueriesSetting::kChoices), std::end(ParallelQueriesSetting::kChoices), jobs)
           != std::end(ParallelQueriesSetting::kChoices);
}

QString entryText(int jobs)
{
    return jobs <= 1 ? QStringLiteral("关闭（依次查询）") : QStringLiteral("%1 个").arg(jobs);
}

} // namespace

int readParallelQueries(const QSettings& settings)
{
    bool number = false;
    const int n = settings.value(kKey).toString().trimmed().toInt(&number);
    return number && offered(n) ? n : 1;
}

ParallelQueriesSetting::ParallelQueriesSetting(QMenu* menu, QObject* parent) : QObject(parent)
{
    auto* submenu = new QMenu(QStringLiteral("同时查询"), menu);
    submenu->setIcon(menuIcon(MenuIcon::Parallel));
    m_action = menu->addMenu(submenu);
    m_group = new QActionGroup(submenu);
    m_group->setExclusive(true);
    for (const int jobs : kChoices) {
        QAction* entry = submenu->addAction(entryText(jobs));
        entry->setCheckable(true);
        entry->setData(jobs);
        m_group->addAction(entry);
        m_entries.push_back(entry);
        connect(entry, &QAction::triggered, this, [this, jobs] { choose(jobs); });
    }
    apply(readParallelQueries(*windowSettings()));
}

void ParallelQueriesSetting::apply(int jobs)
{
    m_jobs = offered(jobs) ? jobs : 1;
    queries::setOverviewJobs(m_jobs);
    queries::setKeywordJobs(m_jobs);
    for (QAction* entry : m_entries)
        entry->setChecked(entry->data().toInt() == m_jobs);
}

void ParallelQueriesSetting::choose(int jobs)
{
    apply(jobs);
    const std::unique_ptr<QSettings> settings = windowSettings();
    settings->setValue(kKey, m_jobs);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        showApplicationError(QStringLiteral("设置未能保存到 %1，本次运行中仍然有效。").arg(settings->fileName()));
}

} // namespace kaldrani::gui

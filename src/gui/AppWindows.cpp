#include "gui/AppWindows.h"

namespace kaldrani::gui {

AppWindows::AppWindows(const kaldrani::records::DataFolder& folder) : m_folder(folder)
{
    mainWindow = std::make_unique<MainWindow>(runner, folder, *this);
    // Right after the main window made the folder and read the list; an error was shown by
    // it already.
    try {
        m_sitesAtStart.emplace();
        if (kaldrani::records::siteListExists(folder))
            m_sitesAtStart = kaldrani::records::loadSiteList(folder);
    } catch (const std::exception&) {
        m_sitesAtStart.reset();
    }
}

void AppWindows::make(WindowId id)
{
    switch (id) {
    case WindowId::Main:
        break;
    case WindowId::Mail:
        if (!mailWindow)
            mailWindow = std::make_unique<MailWindow>(runner);
        break;
    case WindowId::Keyword:
        if (!keywordWindow)
            keywordWindow = std::make_unique<KeywordWindow>(runner, m_folder, nullptr, m_sitesAtStart);
        break;
    case WindowId::SiteList:
        if (!siteListWindow)
            siteListWindow = std::make_unique<SiteListWindow>(m_folder, mainWindow.get(), m_sitesAtStart);
        siteListWindow->setSiteOpener([this](WindowId opened, const std::string& site) { showForSite(opened, site); });
        break;
    case WindowId::History:
        if (!historyWindow)
            historyWindow = std::make_unique<HistoryWindow>(m_folder);
        break;
    case WindowId::Whois:
        if (!whoisWindow)
            whoisWindow = std::make_unique<WhoisWindow>(runner, m_folder);
        break;
    case WindowId::Ip:
        // Its making asks for the user's own address.
        if (!ipWindow)
            ipWindow = std::make_unique<IpWindow>(runner);
        break;
    case WindowId::About:
        if (!aboutWindow)
            aboutWindow = std::make_unique<AboutWindow>(mainWindow.get());
        break;
    case WindowId::Update:
        if (!updateNotice)
            updateNotice = std::make_unique<UpdateNotice>();
        break;
    case WindowId::Links:
        if (!linksWindow)
            linksWindow = std::make_unique<LinksWindow>(runner, m_folder, [this](const std::string& site) { showForSite(WindowId::Submit, site); });
        break;
    case WindowId::Submit:
        if (!submitWindow)
            submitWindow = std::make_unique<SubmitWindow>(runner, m_folder);
        break;
    case WindowId::Health:
        if (!healthWindow)
            healthWindow = std::make_unique<HealthWindow>(runner, m_folder);
        break;
    }
}

AppWindows::~AppWindows()
{
    runner.stop();
}

QWidget* AppWindows::window(kaldrani::gui::WindowId id)
{
    make(id);
    switch (id) {
    case WindowId::Main: return mainWindow.get();
    case WindowId::Mail: return mailWindow.get();
    case WindowId::Keyword: return keywordWindow.get();
    case WindowId::SiteList: return siteListWindow.get();
    case WindowId::History: return historyWindow.get();
    case WindowId::Whois: return whoisWindow.get();
    case WindowId::Ip: return ipWindow.get();
    case WindowId::About: return aboutWindow.get();
    case WindowId::Update: return updateNotice.get();
    case WindowId::Links: return linksWindow.get();
    case WindowId::Submit: return submitWindow.get();
    case WindowId::Health: return healthWindow.get();
    }
    return nullptr;
}

void AppWindows::showForSite(WindowId id, const std::string& site)
{
    QWidget* shown = window(id);
    if (id == WindowId::Links)
        linksWindow->showSite(site);
    else if (id == WindowId::Submit)
        submitWindow->showSite(site);
    if (shown->isMinimized())
        shown->showNormal();
    else
        shown->show();
    shown->raise();
    shown->activateWindow();
}

} // namespace kaldrani::gui

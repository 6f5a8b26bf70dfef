#include "gui/AppWindows.h"

#include <QApplication>
#include <QEvent>

namespace kaldrani::gui {

namespace {

// Makes the remaining windows before the first input event is handled, so a click or key
// that arrives between the first paint and their making finds them all.
class InputGate : public QObject {
public:
    explicit InputGate(AppWindows& windows) : m_windows(windows) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::ContextMenu:
            // Deletes this gate; the event goes on to its receiver.
            m_windows.completeWindows();
            break;
        default:
            break;
        }
        return false;
    }

private:
    AppWindows& m_windows;
};

} // namespace

AppWindows::AppWindows(const kaldrani::records::DataFolder& folder, Making making) : m_folder(folder), m_making(making)
{
    mainWindow = std::make_unique<MainWindow>(runner, folder, *this);
    switch (making) {
    case Making::AllNow:
        completeWindows();
        break;
    case Making::MainFirst:
        m_inputGate = std::make_unique<InputGate>(*this);
        break;
    case Making::OnFirstOpen:
        // Right after the main window made the folder and read the list; an error was
        // shown by it already.
        try {
            m_sitesAtStart.emplace();
            if (kaldrani::records::siteListExists(folder))
                m_sitesAtStart = kaldrani::records::loadSiteList(folder);
        } catch (const std::exception&) {
            m_sitesAtStart.reset();
        }
        break;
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
    }
}

void AppWindows::completeWindows()
{
    for (const WindowId id : {WindowId::Mail, WindowId::Keyword, WindowId::SiteList, WindowId::History, WindowId::Whois,
                              WindowId::Ip, WindowId::About, WindowId::Update, WindowId::Links, WindowId::Submit})
        make(id);
    // Removed last, and deleted later: it may be the caller, from inside its own filter.
    if (m_inputGate) {
        qApp->removeEventFilter(m_inputGate.get());
        m_inputGate.release()->deleteLater();
    }
}

AppWindows::~AppWindows()
{
    runner.stop();
}

QWidget* AppWindows::window(kaldrani::gui::WindowId id)
{
    if (m_making == Making::OnFirstOpen)
        make(id);
    else
        completeWindows();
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

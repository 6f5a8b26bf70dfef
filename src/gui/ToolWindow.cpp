#include "gui/ToolWindow.h"

#include "gui/ErrorBox.h"
#include "gui/Fonts.h"
#include "gui/Icons.h"
#include "gui/Placement.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>
#include <QPushButton>
#include <QKeyEvent>

#include <functional>

namespace kaldrani::gui {

namespace {

Qt::WindowFlags flagsOf(TitleBar bar)
{
    constexpr Qt::WindowFlags titled = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    switch (bar) {
    case TitleBar::Tool: return Qt::Window | titled | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    case TitleBar::CloseOnly: return Qt::Window | titled;
    case TitleBar::Dialog: return Qt::Dialog | titled | Qt::MSWindowsFixedSizeDialogHint;
    case TitleBar::Plain: break;
    }
    return Qt::Window;
}

} // namespace

ToolWindow::ToolWindow(QWidget* parent, TitleBar bar, const QString& title, QSize client)
    : QWidget(parent, flagsOf(bar))
    , m_clientSize(client)
{
    setWindowTitle(title);
    setWindowIcon(appIcon());
    setFixedSize(client);
    setFont(tahoma(8));
}

void ToolWindow::centreOnFirstShow(const QWidget* over)
{
    m_centre = true;
    m_over = over;
}

void ToolWindow::setReturnButton(QAbstractButton* button)
{
    m_returnButton = button;
}

QAbstractButton* ToolWindow::addStopButton(QAbstractButton* start)
{
    auto* stop = new QPushButton(QStringLiteral("停止"), start->parentWidget());
    stop->setObjectName(QStringLiteral("stopButton"));
    stop->setGeometry(start->geometry());
    stop->setFont(start->font());
    stop->hide();
    return stop;
}

void ToolWindow::connectClick(QAbstractButton* button, std::function<void()> handler)
{
    connect(button, &QAbstractButton::clicked, this, [this, handler = std::move(handler)] { runHandler(handler, this); });
}

void ToolWindow::fitToScreen()
{
    const QRect area = workArea(this);
    if (!area.isValid())
        return;
    const QSize room = area.size().shrunkBy(frameOf(this));
    const QSize fitted = m_clientSize.boundedTo(room).expandedTo(QSize(1, 1));
    if (fitted != m_clientSize)
        scrollControls();
    setFixedSize(fitted);
    if (m_scroll)
        m_scroll->setGeometry(rect());
}

void ToolWindow::scrollControls()
{
    if (m_scroll)
        return;
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("windowScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("windowContent"));
    content->setFixedSize(m_clientSize);
    m_scroll->setWidget(content);
    // In their order, which is their stacking order too; windows of their own (a dialog, a
    // pop-up, the trend window) stay where they are.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control == m_scroll || control->isWindow())
            continue;
        const bool hidden = control->isHidden();
        const QRect place = control->geometry();
        control->setParent(content);
        control->setGeometry(place);
        if (!hidden)
            control->show();
    }
    m_scroll->setGeometry(rect());
    m_scroll->show();
}

void ToolWindow::showEvent(QShowEvent* event)
{
    fitToScreen();
    if (!m_screenWatched && windowHandle()) {
        m_screenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] {
            fitToScreen();
            keepOnScreen(this);
        });
    }
    if (m_centre && !m_placed) {
        m_placed = true;
        centreOver(this, m_over);
    }
    keepOnScreen(this);
    // The desktop tells the frame it draws only once the window is up: fitted and placed
    // with the frame it really has, its title bar stays on the screen.
    for (const int ms : {0, 250})
        QTimer::singleShot(ms, this, [this] {
            if (!isVisible() || !windowHandle() || windowHandle()->frameMargins().isNull())
                return;
            fitToScreen();
            keepOnScreen(this);
        });
    QWidget::showEvent(event);
}

void ToolWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_returnButton && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A disabled button ignores the click: input held back during a run stays held.
        m_returnButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kaldrani::gui

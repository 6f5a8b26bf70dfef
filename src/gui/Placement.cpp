#include "gui/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kaldrani::gui {

QSize fullScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

bool placeWindowNearCorner(QWidget* window, QSize screen, int marginRight, int marginBottom)
{
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QSize outer = window->size().grownBy(frame);
    window->move(placeNearCorner(screen, outer, marginRight, marginBottom));
    // A screen smaller than the window and its margins leaves the corner rule no room.
    keepOnScreen(window);
    return !frame.isNull();
}

CornerPlacement::CornerPlacement(QWidget* window, int marginRight, int marginBottom)
    : m_window(window)
    , m_screen(fullScreenSize())
    , m_marginRight(marginRight)
    , m_marginBottom(marginBottom)
{
    placeWindowNearCorner(m_window, m_screen, m_marginRight, m_marginBottom);
}

void CornerPlacement::windowShown()
{
    if (m_placedWithFrame)
        return;
    // The frame is known only once the window is on screen; place it again counting it.
    QTimer::singleShot(0, m_window, [this] {
        if (!m_placedWithFrame && m_window->windowHandle() && !m_window->windowHandle()->frameMargins().isNull()) {
            placeWindowNearCorner(m_window, m_screen, m_marginRight, m_marginBottom);
            m_placedWithFrame = true;
        }
    });
}

void centreOver(QWidget* window, const QWidget* over)
{
    QRect area;
    if (over)
        area = over->frameGeometry();
    else if (const QScreen* screen = window->screen())
        area = screen->availableGeometry();
    if (area.isValid())
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    keepOnScreen(window);
}

QMargins frameOf(const QWidget* window)
{
    const QMargins known = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    // What desktops commonly draw: a title bar and thin borders.
    return known.isNull() ? QMargins(4, 30, 4, 4) : known;
}

QRect workArea(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void keepOnScreen(QWidget* window)
{
    const QRect area = workArea(window);
    if (!area.isValid())
        return;
    const QSize outer = window->size().grownBy(frameOf(window));
    QPoint at = window->pos();
    at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height())));
    if (at != window->pos())
        window->move(at);
}

} // namespace kaldrani::gui

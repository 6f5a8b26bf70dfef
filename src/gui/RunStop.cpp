#include "gui/RunStop.h"

#include <QApplication>

namespace kaldrani::gui {

RunStop::Bound::Bound(RunStop& stop) : m_stop(stop)
{
    const std::lock_guard lock(m_stop.m_mutex);
    // The runner's own signal for this run: raising it is what its Stop does. It is not
    // const; only the accessor hands it out so.
    m_stop.m_signal = const_cast<net::StopSignal*>(net::currentStopSignal());
    if (m_stop.m_stopped && m_stop.m_signal)
        m_stop.m_signal->raise();
}

RunStop::Bound::~Bound()
{
    const std::lock_guard lock(m_stop.m_mutex);
    m_stop.m_signal = nullptr;
}

void RunStop::stop()
{
    const std::lock_guard lock(m_mutex);
    if (m_started.isValid() && m_started.elapsed() < QApplication::doubleClickInterval())
        return;
    m_stopped = true;
    if (m_signal)
        m_signal->raise();
}

bool RunStop::stopped() const
{
    const std::lock_guard lock(m_mutex);
    return m_stopped;
}

} // namespace kaldrani::gui

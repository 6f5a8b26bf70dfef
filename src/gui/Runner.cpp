#include "gui/Runner.h"

#include "gui/ErrorBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace kaldrani::gui {

struct Runner::Run {
    std::thread thread;
    // Its own: a Stop ends this run's waits and no other's.
    net::StopSignal stop;
    std::atomic<bool> stopped{false};
    bool ended = false; // under m_mutex
    // A held run's window and hold; user-interface thread only.
    QPointer<QObject> window;
    std::unique_ptr<QObject> hold;

    void raiseStop()
    {
        stopped = true;
        stop.raise();
    }
};

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Whether widget is within ancestor, or within a pop-up of it (a list dropped down, a
// menu). A dialog of its own over it is not: an error box shown during the run takes OK,
// Enter and Esc.
bool within(const QWidget* widget, const QWidget* ancestor)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget == ancestor)
            return true;
        if (widget->isWindow() && widget->windowType() != Qt::Popup)
            return false;
    }
    return false;
}

// For the length of one run: drops the input its window would otherwise queue until the
// run ends, shows the stop button and stops the run on its click, and stops it when the
// window is closed (the close itself goes on).
class InputHold final : public QObject {
public:
    InputHold(const RunHold& hold, std::function<void()> stop)
        : m_window(hold.window), m_input(hold.input), m_stopButton(hold.stopButton), m_stop(std::move(stop))
    {
        m_started.start();
        if (m_stopButton) {
            connect(m_stopButton, &QAbstractButton::clicked, this, [this] { m_stop(); });
            m_stopButton->show();
            m_stopButton->raise();
        }
        // A window gone mid-run has nobody to report to.
        if (m_window)
            connect(m_window, &QObject::destroyed, this, [this] { m_stop(); });
        qApp->installEventFilter(this);
    }
    ~InputHold() override
    {
        qApp->removeEventFilter(this);
        if (m_stopButton)
            m_stopButton->hide();
    }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched == m_window) {
            m_stop();
            return false;
        }
        if (!isUserInput(event->type()) || !watched->isWidgetType())
            return false;
        const auto* widget = static_cast<const QWidget*>(watched);
        if (m_stopButton && within(widget, m_stopButton))
            return m_started.elapsed() < QApplication::doubleClickInterval();
        return m_input == InputDuringRun::Waits && within(widget, m_window);
    }

private:
    QPointer<QWidget> m_window;
    InputDuringRun m_input;
    QPointer<QAbstractButton> m_stopButton;
    std::function<void()> m_stop;
    QElapsedTimer m_started;
};

} // namespace

Runner::Runner() : m_relay(std::make_unique<QObject>()) { }

Runner::~Runner()
{
    stop();
}

std::shared_ptr<Runner::Run> Runner::start(std::function<void()> job)
{
    reap();
    auto run = std::make_shared<Run>();
    const std::lock_guard lock(m_mutex);
    if (m_stopping)
        return nullptr;
    m_runs.push_back(run);
    run->thread = std::thread([this, run, job = std::move(job)] {
        const net::StopScope stoppable(run->stop);
        try {
            job();
        } catch (...) {
            // Nothing may unwind a thread; the runs report their failures through their views.
        }
        const std::lock_guard lock(m_mutex);
        run->ended = true;
        m_changed.notify_all();
    });
    return run;
}

void Runner::reap()
{
    std::list<std::shared_ptr<Run>> ended;
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_runs.begin(); it != m_runs.end();) {
            if ((*it)->ended)
                ended.splice(ended.end(), m_runs, it++);
            else
                ++it;
        }
    }
    for (const auto& run : ended)
        run->thread.join();
}

void Runner::post(std::function<void()> call)
{
    const std::lock_guard lock(m_mutex);
    if (!m_stopping)
        QMetaObject::invokeMethod(m_relay.get(), std::move(call), Qt::QueuedConnection);
}

void Runner::onWindow(const std::function<void()>& call)
{
    if (QThread::currentThread() == m_relay->thread()) {
        call();
        return;
    }
    struct Pending {
        bool done = false;
        std::exception_ptr error;
    };
    auto pending = std::make_shared<Pending>();
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return;
    // The call itself stays on this thread's stack: the relay is deleted, with what is
    // still queued on it, only after every run has ended.
    QMetaObject::invokeMethod(
        m_relay.get(),
        [this, pending, &call] {
            {
                // A run left waiting when the runner stopped has returned: its call is gone.
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
            }
            std::exception_ptr error;
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard lock(m_mutex);
            pending->done = true;
            pending->error = error;
            m_changed.notify_all();
        },
        Qt::QueuedConnection);
    m_changed.wait(lock, [&] { return pending->done || m_stopping; });
    if (pending->error)
        std::rethrow_exception(pending->error);
}

void Runner::startHeld(const RunHold& hold, std::function<void()> job, std::function<void(bool completed)> done)
{
    // Set by the run's thread before it ends; read once it has.
    auto completed = std::make_shared<std::atomic<bool>>(false);
    auto finish = std::make_shared<std::function<void()>>();
    const std::shared_ptr<Run> run = start([this, completed, finish, job = std::move(job)] {
        try {
            job();
            *completed = true;
        } catch (...) {
            // Left unset, the result says so.
        }
        post([finish] { (*finish)(); });
    });
    if (!run)
        return;
    run->window = hold.window;
    run->hold = std::make_unique<InputHold>(hold, [weak = std::weak_ptr<Run>(run)] {
        if (const auto r = weak.lock())
            r->raiseStop();
    });
    m_held.push_back(run);
    // Set before the event loop can deliver the run's end: it runs on this thread.
    *finish = [this, weak = std::weak_ptr<Run>(run), completed, done = std::move(done)] {
        const std::shared_ptr<Run> r = weak.lock();
        if (!r)
            return;
        r->hold.reset();
        m_held.remove(r);
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (r->window)
            runHandler([&] { done(*completed && !r->stopped); }, qobject_cast<QWidget*>(r->window.data()));
    };
}

void Runner::stop()
{
    stop(std::chrono::milliseconds::max());
}

bool Runner::stop(std::chrono::milliseconds bound)
{
    // The holds live on this thread; their windows take input again.
    for (const auto& run : m_held)
        run->hold.reset();
    m_held.clear();
    std::list<std::shared_ptr<Run>> runs;
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
        for (const auto& run : m_runs)
            run->raiseStop();
        const auto allEnded = [this] {
            for (const auto& run : m_runs)
                if (!run->ended)
                    return false;
            return true;
        };
        if (bound != std::chrono::milliseconds::max()
            && !m_changed.wait_for(lock, bound, allEnded))
            return false;
        runs.swap(m_runs);
    }
    for (const auto& run : runs)
        run->thread.join();
    return true;
}

} // namespace kaldrani::gui

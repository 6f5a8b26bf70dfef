#pragma once

#include "core/net/StopSignal.h"

#include <QElapsedTimer>

#include <memory>
#include <mutex>

namespace kaldrani::gui {

// Lets a window stop the one run it started with Runner::runThen: the run ties this to the
// stop signal its thread watches when it starts, and a click raises that signal, also one
// that came before the run started.
class RunStop {
public:
    // Made as the run starts.
    RunStop() { m_started.start(); }

    // For the run's thread, for the length of the run.
    class Bound {
    public:
        explicit Bound(RunStop& stop);
        ~Bound();
        Bound(const Bound&) = delete;
        Bound& operator=(const Bound&) = delete;

    private:
        RunStop& m_stop;
    };

    // Stops the run; from the window's thread. A click within the double-click interval
    // after the start is dropped, so that a double click on the start button does not stop
    // what it started.
    void stop();
    bool stopped() const;

private:
    mutable std::mutex m_mutex;
    net::StopSignal* m_signal = nullptr;
    bool m_stopped = false;
    QElapsedTimer m_started;
};

} // namespace kaldrani::gui

#pragma once

#include <QApplication>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace kaldrani::gui {

// The application's default error box: caption "Kaldrani", the failure's message as text,
// modal to parent (to the whole program without one). Returns at once, the box shown; OK,
// Enter and Esc close it. Returns the box (deleted once closed), or null when a test's sink
// took the message.
QMessageBox* showApplicationError(const QString& message, QWidget* parent = nullptr);

// Replaces the box for tests: every message goes to sink instead of a window. An empty
// function restores the real box.
void setApplicationErrorSink(std::function<void(const QString&)> sink);

// Runs one event handler; an exception that leaves it is shown in the default error box
// (over parent) instead of unwinding through the toolkit. Never throws.
void runHandler(const std::function<void()>& handler, QWidget* parent = nullptr);

// The application object: an exception that leaves an event handler is shown in the
// default error box, and the program goes on. Qt's own texts (standard buttons, context
// menus, file dialogs) are in simplified Chinese, as every other text of the program,
// whatever the system's language, where Qt's translations are installed.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Loads Qt's simplified Chinese translations into app; false when they are not installed
// (Qt's texts then stay English).
bool loadQtChineseTranslations(QCoreApplication& app);

} // namespace kaldrani::gui

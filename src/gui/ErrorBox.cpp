#include "gui/ErrorBox.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <exception>
#include <utility>

namespace kaldrani::gui {

namespace {

std::function<void(const QString&)>& errorSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

// Only the message is shown, as the system's texts are complete sentences already.
QString messageOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

const char* const unknownFailure = "Unknown exception.";

} // namespace

QMessageBox* showApplicationError(const QString& message, QWidget* parent)
{
    if (const auto& sink = errorSink()) {
        sink(message);
        return nullptr;
    }
    // Opened, not run in a loop of its own: the window that called goes on at once, and
    // every other window's run ends in its own time meanwhile.
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Kaldrani"), message, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("errorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setEscapeButton(QMessageBox::Ok);
    box->open();
    return box;
}

void setApplicationErrorSink(std::function<void(const QString&)> sink)
{
    errorSink() = std::move(sink);
}

void runHandler(const std::function<void()>& handler, QWidget* parent)
{
    try {
        handler();
    } catch (const std::exception& e) {
        showApplicationError(messageOf(e), parent);
    } catch (...) {
        showApplicationError(QString::fromLatin1(unknownFailure), parent);
    }
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    loadQtChineseTranslations(*this);
}

bool loadQtChineseTranslations(QCoreApplication& app)
{
    // qtbase holds the widgets' texts; the application owns the translator from here on.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // An exception must not reach the event loop: Qt would end the loop, and with it the program.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showApplicationError(messageOf(e));
    } catch (...) {
        showApplicationError(QString::fromLatin1(unknownFailure));
    }
    return false;
}

} // namespace kaldrani::gui

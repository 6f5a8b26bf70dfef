#pragma once

#include "core/model/SearchEngine.h"

#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>

// The window's control of that object name and type. A missing one throws, so the test
// fails with the name instead of the whole program stopping on a null pointer.
template <class T>
T* control(const QObject* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromUtf8(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

template <class T>
T* control(const QObject& window, const char* name)
{
    return control<T>(&window, name);
}

template <class T, class Window>
T* control(const std::unique_ptr<Window>& window, const char* name)
{
    return control<T>(window.get(), name);
}

// The engine's control of that kind: "Check", "Result" or "LookupButton".
template <class T, class Window>
T* engineControl(const Window& window, kaldrani::SearchEngine e, const char* kind)
{
    const std::string name = std::string(kaldrani::kEngineKeys[kaldrani::engineIndex(e)]) + kind;
    return control<T>(window, name.c_str());
}

// Waits until the run window started has ended and shown what it came to: its stop button,
// shown while a run goes on, is hidden again. False when that takes longer than timeoutMs.
inline bool runEnded(const QWidget& window, int timeoutMs = 20000)
{
    const QWidget* stop = window.findChild<QWidget*>(QStringLiteral("stopButton"));
    return stop && QTest::qWaitFor([stop] { return stop->isHidden(); }, timeoutMs);
}

inline bool runEnded(const QWidget* window, int timeoutMs = 20000)
{
    return runEnded(*window, timeoutMs);
}

template <class Window>
bool runEnded(const std::unique_ptr<Window>& window, int timeoutMs = 20000)
{
    return runEnded(*window, timeoutMs);
}

// The ways a person closes a message box: its OK button, Enter, Esc.
struct BoxClosing {
    const char* name;
    void (*close)(QMessageBox* box);
};
inline const BoxClosing kBoxClosings[] = {
    {"OK", [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); }},
    {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }},
    {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
};

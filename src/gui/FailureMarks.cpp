#include "gui/FailureMarks.h"

#include "gui/TGauge.h"

#include "core/fetch/FailureReason.h"

#include <QBrush>
#include <QPalette>
#include <QTableWidgetItem>
#include <QWidget>

namespace kaldrani::gui {

namespace {


QColor textColour(fetch::FailureKind kind)
{
    switch (kind) {
    case fetch::FailureKind::Blocked: return kBlockedText;
    case fetch::FailureKind::SwitchedOff: return kSwitchedOffText;
    case fetch::FailureKind::Retired: return kRetiredText;
    default: return kFailureText;
    }
}

QColor backgroundColour(fetch::FailureKind kind)
{
    switch (kind) {
    case fetch::FailureKind::Blocked: return kBlockedBackground;
    case fetch::FailureKind::SwitchedOff: return kSwitchedOffBackground;
    case fetch::FailureKind::Retired: return kRetiredBackground;
    default: return kFailureBackground;
    }
}

} // namespace

QString failureMessage(const fetch::Failure& failure)
{
    QString reason = QString::fromStdString(failure.reason);
    reason.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (failure.kind == fetch::FailureKind::Retired)
        return reason.startsWith(QStringLiteral("retired: ")) ? reason.mid(9) : reason;
    QString text = QString::fromStdString(fetch::failureText(failure));
    // A failure the core names no more closely: what the system saw (a status line, a page
    // without its figure) is all there is to tell.
    if (failure.kind == fetch::FailureKind::Plain && failure.detail.empty() && !reason.isEmpty())
        text += QStringLiteral("：") + reason;
    return text;
}

const char* notAskedShown(fetch::FailureKind kind, const std::string& why)
{
    if (why.empty())
        return nullptr;
    if (kind == fetch::FailureKind::Retired)
        return fetch::kRetiredShown.data();
    return kind == fetch::FailureKind::SwitchedOff ? kSwitchedOffShown : nullptr;
}

void markFailure(QTableWidgetItem* item, const std::string& why, fetch::FailureKind kind, const std::string& detail)
{
    if (why.empty()) {
        item->setData(Qt::ForegroundRole, QVariant());
        item->setData(Qt::BackgroundRole, QVariant());
        item->setToolTip(QString());
        return;
    }
    item->setForeground(textColour(kind));
    item->setBackground(backgroundColour(kind));
    item->setToolTip(failureMessage({kind, why, detail}));
}

void markFailure(QWidget* widget, const std::string& why, fetch::FailureKind kind, const std::string& detail)
{
    const bool failed = !why.empty();
    widget->setToolTip(failed ? failureMessage({kind, why, detail}) : QString());
    if (auto* gauge = qobject_cast<TGauge*>(widget)) {
        gauge->setBackgroundColor(failed ? backgroundColour(kind) : QColor(Qt::white));
        return;
    }
    // Back to what the parent gives, so nothing of the mark stays behind.
    widget->setPalette(QPalette());
    widget->setAutoFillBackground(failed);
    if (failed) {
        QPalette marked = widget->palette();
        marked.setColor(QPalette::WindowText, textColour(kind));
        marked.setColor(QPalette::Window, backgroundColour(kind));
        widget->setPalette(marked);
    }
    widget->update();
}

} // namespace kaldrani::gui

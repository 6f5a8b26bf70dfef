#include "gui/SaveFileChooser.h"

#include <QFileDialog>

namespace kaldrani::gui {

namespace {

std::function<QString(const QString&)>& replacement()
{
    static std::function<QString(const QString&)> chooser;
    return chooser;
}

} // namespace

void chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter,
                    std::function<void(const QString& path)> chosen)
{
    if (replacement()) {
        if (const QString path = replacement()(suggested); !path.isEmpty())
            chosen(path);
        return;
    }
    // Opened, not run in a loop of its own: the other windows' runs end meanwhile.
    auto* dialog = new QFileDialog(parent, caption, suggested, filter);
    dialog->setObjectName(QStringLiteral("saveFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, std::move(chosen));
    dialog->open();
}

void setSaveFileChooser(std::function<QString(const QString& suggested)> chooser)
{
    replacement() = std::move(chooser);
}

} // namespace kaldrani::gui

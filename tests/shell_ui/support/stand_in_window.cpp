/*
 * Builds a dialog whose body is one centred label with the not-available text. A modal run opens
 * nothing: it passes that same text to the UI services as an info message and returns kCancel at
 * once.
 */
#include "shell_ui/support/stand_in_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "base/ui_services.h"

namespace velkor {

StandInWindow::StandInWindow(const std::string& instanceName, const std::string& caption, QWidget* owner)
    : QDialog(owner), caption_(caption) {
    setObjectName(QString::fromStdString(instanceName));
    setWindowTitle(QString::fromStdString(caption));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromStdString(notAvailableText()), this);
    label->setObjectName("Label_NotAvailable");
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

int StandInWindow::showModal() {
    ui().showInfo(notAvailableText());
    return kCancel;
}

std::string StandInWindow::notAvailableText() const { return caption_ + ": not available yet"; }

}  // namespace velkor

/*
 * Puts a line edit and a browse button side by side and reports changes through callbacks. Typing
 * and picking a path both reach the change callback; setText alone does not, because the edit is
 * watched through textEdited, which Qt emits for user input only.
 */
#include "platform/path_edit.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "base/ui_services.h"

namespace velkor {

PathEdit::PathEdit(Kind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    button_->setText(QStringLiteral("..."));
    button_->setToolTip(kind == Kind::Folder ? QStringLiteral("Browse for a folder")
                                             : QStringLiteral("Browse for a file"));
    connect(edit_, &QLineEdit::textEdited, this, [this] {
        if (changed_) changed_();
    });
    connect(button_, &QToolButton::clicked, this, [this] { browse(); });
}

QString PathEdit::text() const { return edit_->text(); }

void PathEdit::setText(const QString& text) { edit_->setText(text); }

void PathEdit::browse() {
    const std::string current = text().toStdString();
    std::optional<std::string> chosen;
    if (kind_ == Kind::Folder) {
        chosen = ui().selectFolderDialog(title_, current);
    } else {
        FileDialogOptions options;
        options.title = title_;
        options.filter = filter_;
        options.defaultExt = defaultExt_;
        const QFileInfo info(text());
        if (!current.empty()) {
            // absolutePath leaves out the last component, so a relative data/a.nss opens the data
            // folder under the working directory with a.nss selected.
            options.initialDir = info.absolutePath().toStdString();
            options.fileName = info.fileName().toStdString();
        }
        chosen = ui().openFileDialog(options);
    }
    if (chosen) {
        setText(QString::fromStdString(*chosen));
        if (changed_) changed_();
    }
    // Reported after a cancel too. The text is read anew, so an edit made by the change callback
    // above is included.
    if (dialogClosed_) dialogClosed_(text(), chosen.has_value());
}

}  // namespace velkor

/*
 * Fills a list widget with the *.ncf names of a folder, turns the current selection back into a
 * full path and shows that file's information lines in the text box beside it. The list holds bare
 * names and folder_ the path they belong to, so the two must change together, as setFolder does.
 * Two free functions check an import dialog's choices and browse for its input file.
 */
#include "import/ui/calibration_file_picker.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "base/error.h"
#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/calibration/calibration_report.h"

namespace velkor {

CalibrationFilePicker::CalibrationFilePicker(QListWidget& list, QPlainTextEdit& info, QObject* parent)
    : QObject(parent), list_(list), info_(info) {
    info_.setReadOnly(true);
    // itemClicked comes from the user's mouse only, so select() has to call showInfo itself.
    connect(&list_, &QListWidget::itemClicked, this, [this] { showInfo(); });
}

void CalibrationFilePicker::setFolder(const std::string& folder) {
    folder_ = includeTrailingPathDelimiter(folder);
    list_.clear();
    const QDir dir(QString::fromStdString(folder));
    const auto names = dir.entryList({"*.ncf"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    list_.addItems(names);
}

std::string CalibrationFilePicker::selectedFile() const {
    const QListWidgetItem* item = list_.currentItem();
    // An item can stay current after it has been deselected, so being current is not enough to
    // count as chosen.
    if (!item || !item->isSelected()) return {};
    return folder_ + item->text().toStdString();
}

void CalibrationFilePicker::select(const std::string& name) {
    const auto found = list_.findItems(QString::fromStdString(name), Qt::MatchExactly);
    if (found.isEmpty()) return;
    list_.setCurrentItem(found.front());
    showInfo();
}

void CalibrationFilePicker::showInfo() {
    const std::string file = selectedFile();
    if (file.empty() || !fileExists(file)) return;
    try {
        info_.setPlainText(QString::fromStdString(listToText(getNCFfileInfo(file))));
    } catch (const Error& e) {
        // A file that cannot be read puts its message in the box in place of the information, so a
        // click in the list raises no error dialog.
        info_.setPlainText(QString::fromUtf8(e.what()));
    }
}

bool importChoiceIsComplete(const std::string& inputFile, const std::string& calibrationFile) {
    if (!fileExists(inputFile)) {
        ui().showInfo(inputFile + " does not exist");
        return false;
    }
    if (calibrationFile.empty()) {
        ui().showInfo("Please select a detector calibration file");
        return false;
    }
    return true;
}

void browseForInputFile(QLineEdit& field, const std::string& filter) {
    FileDialogOptions o;
    o.filter = filter;
    o.fileName = field.text().toStdString();
    if (const auto chosen = ui().openFileDialog(o)) field.setText(QString::fromStdString(*chosen));
}

}  // namespace velkor

#pragma once
// The calibration-file choice of the import dialogs: the "*.ncf" files of a folder in a list,
// and beside it the information lines of the file last clicked.

#include <QWidget>
#include <string>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace velkor {

class CalibrationFilePicker : public QObject {
public:
    // The list and the memo are the dialog's controls; the picker fills and reads them.
    CalibrationFilePicker(QListWidget& list, QPlainTextEdit& info, QObject* parent = nullptr);

    // Lists the folder's calibration files by name; no folder or an empty one gives an empty list.
    void setFolder(const std::string& folder);
    // The full path of the selected file; "" when none is selected.
    std::string selectedFile() const;
    void select(const std::string& name);

private:
    void showInfo();

    QListWidget& list_;
    QPlainTextEdit& info_;
    std::string folder_;
};

// The checks of an import dialog's OK: true when the input file exists and a calibration file
// is selected; otherwise shows what is missing and returns false.
bool importChoiceIsComplete(const std::string& inputFile, const std::string& calibrationFile);
// The open dialog for an input file field: starts at its path and puts the choice into it.
void browseForInputFile(QLineEdit& field, const std::string& filter);

}  // namespace velkor

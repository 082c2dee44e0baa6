#pragma once
// The layout and the input checks of the single-file import dialogs (SDF, LAS, SEG-2): an input
// file field with a browse button that opens with the format's filter, and the import frame
// (import/ui/import_frame.h): the list of detector calibration files with the information of the
// one clicked, a progress bar, "&Ok" and "&Cancel". A subclass adds its own controls to the
// options row and decides what OK does.

#include <memory>
#include <string>
#include <string_view>

#include "import/ui/import_dialog.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace velkor {

class ImportFrame;

class TSingleFileImportForm : public TImportForm {
public:
    struct Texts {
        const char* caption;     // the window title
        const char* objectName;  // the settings section and help page
        const char* label;       // Label1 above the input file
        const char* browseHint;  // SpeedButton1's tool tip
    };
    // Where the progress bar and the options row stand: under the calibration files with the
    // options in a row of their own, or under the input file with the options before the buttons.
    enum class Arrangement { OptionsAboveProgress, ProgressUnderFile };

    void setFileToImport(const std::string& fileName);
    // The path in the input file field and the selected calibration file ("" when none).
    void getSelectedFiles(std::string& inputFile, std::string& calibrationFile) const;

    QLabel& label1() const { return *Label1; }
    QLineEdit& filenameEdit1() const { return *FilenameEdit1; }
    QListWidget& fileListBox1() const { return *FileListBox1; }
    QPlainTextEdit& memo1() const { return *Memo1; }
    QProgressBar& progress1() const { return *Progress1; }

protected:
    // formatId: the format's row of the format table, whose filter the browse button opens with.
    TSingleFileImportForm(TSettings& settings, const Texts& texts, std::string_view formatId, QWidget* parent,
                          Arrangement arrangement = Arrangement::OptionsAboveProgress);

    void FormShow() override;
    // True when the input file exists and a calibration file is selected; otherwise shows what
    // is missing and returns false.
    bool choiceIsComplete(std::string& inputFile, std::string& calibrationFile) const;
    // While importing the input field is hidden and the choices are locked, Label1 showing the
    // file being imported when one is given; afterwards both are restored.
    void showImporting(bool importing, const std::string& inputFile = {});
    // The row above the buttons, for a subclass's own controls.
    QBoxLayout& optionsRow() const { return *optionsRow_; }
    ImportFrame& frame() const { return *frame_; }

    QLabel* Label1;
    QToolButton* SpeedButton1;
    QLineEdit* FilenameEdit1;
    QLabel* Label2;
    QListWidget* FileListBox1;
    QPlainTextEdit* Memo1;
    QProgressBar* Progress1;
    QPushButton* Btn_Ok;
    QPushButton* Button2;

private:
    void SpeedButton1Click();

    Texts texts_;
    QBoxLayout* optionsRow_;
    ImportFrame* frame_;
};

}  // namespace velkor

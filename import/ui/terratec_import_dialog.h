#pragma once
// TForm_ImportTerratec, "Import Terratec's GRS": Terratec AGRS text files and a detector
// calibration become a new project (the format's build, import/terratec_import.h). The user collects
// the files, picks a calibration file of the settings' calibration folder and presses "&Ok"; the
// import runs on a worker thread with its step in "Action" and the progress below, and the
// dialog closes with OK once the project is complete. A refused import is shown and the dialog
// stays open with its choices; "&Cancel" stops a running import and closes.

#include <memory>
#include <string>
#include <vector>

#include "import/ui/import_dialog.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace velkor {

class ImportFrame;

class TForm_ImportTerratec : public TImportForm {
public:
    explicit TForm_ImportTerratec(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportTerratec() override;

    // Appends files to the input list, as the file dialog of "Select files" does.
    void addFiles(const std::vector<std::string>& files);
    bool isImporting() const;

    void Btn_SelectNDLClick();
    void Btn_RemoveSelectedClick();
    void Btn_OkClick();
    void Button2Click();
    void reject() override { Button2Click(); }

    QListWidget& ListBox_Files() const { return *ListBox_Files_; }
    QListWidget& FileListBox1() const { return *FileListBox1_; }
    QPlainTextEdit& Memo1() const { return *Memo1_; }
    QLabel& Label1() const { return *Label1_; }
    QProgressBar& Progress1() const { return *Progress1_; }

protected:
    void FormShow() override;

private:
    void buildControls();
    std::vector<std::string> inputFiles() const;
    void setImporting(bool importing);

    QPushButton* Btn_SelectNDL_;
    QPushButton* Btn_RemoveSelected_;
    QListWidget* ListBox_Files_;
    QListWidget* FileListBox1_;
    QPlainTextEdit* Memo1_;
    QLabel* Label1_;
    QProgressBar* Progress1_;
    QPushButton* Btn_Ok_;
    QPushButton* Button2_;
    ImportFrame* frame_;
};

}  // namespace velkor

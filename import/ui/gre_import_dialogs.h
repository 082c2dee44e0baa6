#pragma once
// The two dialogs that turn Electromind GRE logging files into a new project (import/gre_object.h
// does the work), both on the import frame (import/ui/import_frame.h), the import running on a
// worker thread:
//
// TForm_ImportMultiGRE, "Import Brenlo logging GRE": the checked GRE files of a folder, with an
// adjustable dead time per count and the choice to keep 250-channel spectra one to one, into one
// project with a file-index column, named after the folder (the format's build). Choosing a
// calibration folder stores it in the settings.
//
// TForm_ImportGRE, "Import Electromind's GRE": one GRE file (kept one to one by default) with the
// fixed dead time, named after the file (the format's build with "SingleFile=1"). It is one of
// the program's start-up windows.

#include <memory>
#include <string>
#include <vector>

#include "import/ui/import_dialog.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace velkor {

class ImportFrame;
class ImportRun;
class PathEdit;

class TForm_ImportMultiGRE : public TImportForm {
public:
    explicit TForm_ImportMultiGRE(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportMultiGRE() override;

    bool isImporting() const;

    void Diredit_NCFDialogClose(const std::string& folder, bool accepted);
    void DirEdit_GREDialogClose(const std::string& folder, bool accepted);
    void AdvGlowButton1Click();
    void Btn_OkClick();
    void Button2Click();
    void reject() override { Button2Click(); }

    PathEdit& Diredit_NCF() const { return *Diredit_NCF_; }
    PathEdit& DirEdit_GRE() const { return *DirEdit_GRE_; }
    QListWidget& FL_NCF() const { return *FL_NCF_; }
    QPlainTextEdit& Memo1() const { return *Memo1_; }
    QListWidget& CheckFL_GRE() const { return *CheckFL_GRE_; }
    QDoubleSpinBox& edit_DT() const { return *edit_DT_; }
    QCheckBox& CB_NoChanRedistribution() const { return *CB_NoChanRedistribution_; }
    QPlainTextEdit& Memo2() const { return *Memo2_; }
    QProgressBar& Progress1() const { return *Progress1_; }

private:
    void buildControls();
    void showGreFolder(const std::string& folder);
    std::vector<std::string> checkedFiles() const;
    void setImporting(bool importing);

    PathEdit* Diredit_NCF_;
    QListWidget* FL_NCF_;
    QPlainTextEdit* Memo1_;
    PathEdit* DirEdit_GRE_;
    QListWidget* CheckFL_GRE_;
    QPushButton* AdvGlowButton1_;
    QDoubleSpinBox* edit_DT_;
    QCheckBox* CB_NoChanRedistribution_;
    QPlainTextEdit* Memo2_;
    QProgressBar* Progress1_;
    QPushButton* Btn_Ok_;
    QPushButton* Button2_;
    ImportFrame* frame_;

    std::string greFolder_;
};

class TForm_ImportGRE : public TImportForm {
public:
    explicit TForm_ImportGRE(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportGRE() override;

    bool isImporting() const;

    void getSelectedFiles(std::string& inputFile, std::string& calibrationFile) const;

    void SpeedButton1Click();
    void Button1Click();
    void Btn_OkClick();
    void Button2Click();
    void reject() override { Button2Click(); }

    QLineEdit& FilenameEdit1() const { return *FilenameEdit1_; }
    QListWidget& FileListBox1() const { return *FileListBox1_; }
    QPlainTextEdit& Memo1() const { return *Memo1_; }
    QCheckBox& CB_NoChanRedistribution() const { return *CB_NoChanRedistribution_; }
    QLabel& Label1() const { return *Label1_; }

private:
    void buildControls();
    void setImporting(bool importing);

    QLabel* Label1_;
    QLineEdit* FilenameEdit1_;
    QToolButton* SpeedButton1_;
    QListWidget* FileListBox1_;
    QPlainTextEdit* Memo1_;
    QPushButton* Button1_;
    QCheckBox* CB_NoChanRedistribution_;
    QProgressBar* Progress1_;
    QPushButton* Btn_Ok_;
    QPushButton* Button2_;
    ImportFrame* frame_;
    ImportRun* run_;  // the frame's
};

}  // namespace velkor

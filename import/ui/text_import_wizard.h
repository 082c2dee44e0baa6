#pragma once
// TTextImportWizard: the layout the column-text import wizards share. Pages (tabs at the bottom)
// for the method information, the input data (open button, the file's first 100 lines as they
// stand, start row and header row), the column choice (separator, decimal sign, the columns to
// import and a preview of the parsed lines) and the execution ("Start import", progress lines, a
// 0 to 100 bar). A subclass adds its own controls to the pages, reads the column names and the
// preview through its headless reader and runs its job. Line indices count from 0.
//
// The job runs on a worker thread; its stage texts become progress lines and its fraction the
// bar. Esc, the title bar or "Cancel" stop a running job instead of closing the window.

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/string_list.h"
#include "import/text_import.h"
#include "forms/ui/base_form.h"

class QButtonGroup;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

namespace velkor {

class WindowJob;

class TTextImportWizard : public TBaseForm {
public:
    struct PageNames {
        QString method, input, columns, execute;
    };

    ~TTextImportWizard() override;

    void reject() override;

    const std::string& fileName() const { return _filename; }
    bool isRunning() const;
    // The layout chosen in the controls.
    TextLayout layout() const;
    // The checked columns, in list order: their positions and names.
    std::vector<int> checkedColumns() const;
    TStringList checkedNames() const;
    const TStringList& columnNames() const { return names_; }

    // Opens the file (what "Open file" does once a file is chosen).
    void openFile(const std::string& fileName);

    QTabWidget& AdvOfficePager1() const { return *pager_; }
    QPushButton& btn_OpenFile() const { return *openFile_; }
    QLabel& Label_Example() const { return *example_; }
    QTableWidget& grid_Memo() const { return *memo_; }
    QSpinBox& Edit_Startrow() const { return *startRow_; }
    QSpinBox& Edit_RowColheaders() const { return *headerRow_; }
    QButtonGroup& RG_Separator() const { return *separator_; }
    QLineEdit& Edit_OtherSeparator() const { return *otherSeparator_; }
    QRadioButton& RB_DecimalComma() const { return *decimalComma_; }
    QListWidget& Checklist_ColsToImport() const { return *columns_; }
    QTableWidget& Grid_Import() const { return *preview_; }
    QPushButton& Btn_Process() const { return *process_; }
    QPushButton& Btn_Cancel() const { return *cancel_; }
    QPlainTextEdit& Memo_Progress() const { return *progressLines_; }
    QProgressBar& ProgressBar() const { return *bar_; }

protected:
    TTextImportWizard(TSettings& settings, const QString& objectName, const QString& caption, const PageNames& pages,
                      const QString& welcome, const QString& description, QWidget* parent);

    // Rows of the input page below the header row edit, and of the column and execute pages
    // above their lists and buttons.
    QFormLayout& inputForm() const { return *inputForm_; }
    QFormLayout& columnsForm() const { return *columnsForm_; }
    QFormLayout& executeForm() const { return *executeForm_; }
    // Inserts a page before the execute page.
    void addPageBeforeExecute(QWidget* page, const QString& name);

    // The file's column names and its preview rows, by the subclass's reader.
    virtual TStringList readColumnNames(const std::string& fileName, const TextLayout& layout) = 0;
    virtual std::vector<TStringList> readPreview(const std::string& fileName, const TextLayout& layout) = 0;
    // After the column names changed (the check list is filled already).
    virtual void columnNamesChanged() = 0;
    // "Start import".
    virtual void Btn_ProcessClick() = 0;

    // Rereads names and preview when a file is open.
    void refreshColumns();
    void showPreview();
    // A progress line: "<time> <text>" with the time, or the text alone.
    void addProgressLine(const std::string& text, bool withTime = false);

    using Job = std::function<void(ProgressSink& progress, const CancelToken& cancel)>;
    // Runs the job as the wizard's WindowJob (busy cursor, bar from 0, each stage a progress
    // line, Cancel stops it); then, on this thread, onSuccess, or the error box for a failure
    // (a stop only gives a progress line).
    void runJob(Job job, std::function<void()> onSuccess);

    std::string _filename;

private:
    void buildPages(const PageNames& pages, const QString& welcome, const QString& description);
    QWidget* buildInputPage();
    QWidget* buildColumnsPage();
    QWidget* buildExecutePage();
    void btn_OpenFileClick();
    void displayFileInMemo();
    void Edit_RowColheadersChange();
    void closeEvent(QCloseEvent* event) override;

    QTabWidget* pager_ = nullptr;
    QPushButton* openFile_ = nullptr;
    QLabel* example_ = nullptr;
    QTableWidget* memo_ = nullptr;
    QSpinBox* startRow_ = nullptr;
    QSpinBox* headerRow_ = nullptr;
    QFormLayout* inputForm_ = nullptr;
    QButtonGroup* separator_ = nullptr;
    QLineEdit* otherSeparator_ = nullptr;
    QRadioButton* decimalComma_ = nullptr;
    QListWidget* columns_ = nullptr;
    QTableWidget* preview_ = nullptr;
    QFormLayout* columnsForm_ = nullptr;
    QFormLayout* executeForm_ = nullptr;
    QPushButton* process_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPlainTextEdit* progressLines_ = nullptr;
    QProgressBar* bar_ = nullptr;
    TStringList names_;
    bool filling_ = false;
    WindowJob* job_ = nullptr;
};

}  // namespace velkor

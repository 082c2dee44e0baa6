#pragma once
// TForm_SelectNewNCF, "Select new NCF": replaces the bound project's calibration by the one of a
// calibration file chosen from the calibration folder of the settings, showing each clicked
// file's information lines first. A file that cannot be read leaves the project's calibration
// as it was, and the dialog stays open.

#include <string>

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"
#include "forms/ui/base_form.h"

class QListWidget;
class QPlainTextEdit;

namespace velkor {

class ISelectNewNCF : public IModalWindow {
public:
    virtual void setGSF(TGSF* gsf) = 0;
};

class PathEdit;

class TForm_SelectNewNCF : public TBaseForm, public ISelectNewNCF {
public:
    explicit TForm_SelectNewNCF(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void setGSF(TGSF* gsf) override { _gsf = gsf; }

    // The folder's calibration files, sorted by name.
    void showFolder(const std::string& folder);
    std::string folder() const;
    // The file of the selected list entry, "" when none.
    std::string selectedFile() const;

    void Diredit_NCFDialogClose(const std::string& folder, bool accepted);
    void FileListBox1Click();
    void Btn_OkClick();

protected:
    void FormShow() override;

private:
    TGSF* _gsf = nullptr;
    PathEdit* Diredit_NCF;
    QListWidget* FileListBox1;
    QPlainTextEdit* Memo1;
};

}  // namespace velkor

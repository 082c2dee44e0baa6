#pragma once
// TForm_SelectNewNCF, "Select new NCF": reads the calibration of a file chosen from the
// calibration folder of the settings, showing each clicked file's information lines first, for
// the caller to put in the place of its project's. A file that cannot be read shows its error,
// and the dialog stays open.

#include <memory>
#include <string>

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"
#include "forms/ui/base_form.h"

class QListWidget;
class QPlainTextEdit;

namespace velkor {

class ISelectNewNCF : public IModalWindow {
public:
    // The calibration is read for projects of that build (TGSF::profile()).
    virtual void setProfile(CoreProfile profile) = 0;
    // After OK: the calibration read from the chosen file (once; none after Cancel) and that file.
    virtual std::unique_ptr<TGammaTools> takeCalibration() = 0;
    virtual std::string calibrationFile() const = 0;
};

class PathEdit;

class TForm_SelectNewNCF : public TBaseForm, public ISelectNewNCF {
public:
    explicit TForm_SelectNewNCF(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void setProfile(CoreProfile profile) override { profile_ = profile; }
    std::unique_ptr<TGammaTools> takeCalibration() override { return std::move(calibration_); }
    std::string calibrationFile() const override { return calibrationFile_; }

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
    CoreProfile profile_ = CoreProfile::Main;
    std::unique_ptr<TGammaTools> calibration_;
    std::string calibrationFile_;
    PathEdit* Diredit_NCF;
    QListWidget* FileListBox1;
    QPlainTextEdit* Memo1;
};

}  // namespace velkor

#pragma once
// TForm_SelectNSSDB, "Norrik Standard Spectra Database": picks the standard-spectra database of
// the program's data folder or the user's data folder that the airborne corrections, the radon finder and the modelled
// cosmic background use, and keeps it loaded for the bound project's detector. The window is a
// view on the program's shared picker (processing/nss_database_picker.h), which its users may also
// read directly.

#include <memory>
#include <string>

#include "core/project/gsf_project.h"
#include "core/standard_spectra/nss_database.h"
#include "platform/modal_window.h"
#include "forms/ui/base_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace velkor {

inline constexpr const char* kNoNSSDatabase = "no elevation database selected yet";

class NssDatabasePicker;
class ProjectEdits;

class ISelectNSSDB : public IModalWindow {
public:
    // Binds (nullptr unbinds) and reads its project settings.
    virtual void setGSF(const TGSF* gsf) = 0;
    // Where the notes for the bound project's log go (the program's document); none: nowhere.
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    // The loaded database, or nullptr; it stays valid for its holder when another one is loaded.
    virtual std::shared_ptr<TNSS> getNSS() = 0;
    virtual std::string getNSSName() = 0;
    virtual std::string getNSSInfo() = 0;
    virtual bool IncludeCs() = 0;
    // The database read again without broadening (the caller owns it); nullptr without one.
    virtual std::unique_ptr<TNSS> getNSSunbroadened() = 0;
};

class TForm_SelectNSSDB : public TBaseForm, public ISelectNSSDB {
public:
    // picker: the one the window shows (default: the program's shared picker).
    explicit TForm_SelectNSSDB(TSettings& settings, QWidget* parent = nullptr, NssDatabasePicker* picker = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Reads the section and loads the remembered database for the project's resolution. A
    // remembered name that is not a database of the folder is noted in the project's log, through
    // the project's edits.
    void setGSF(const TGSF* gsf) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    std::shared_ptr<TNSS> getNSS() override;
    std::string getNSSName() override;
    std::string getNSSInfo() override;
    bool IncludeCs() override;
    std::unique_ptr<TNSS> getNSSunbroadened() override;

    // "Select >>>" or a double click: the selected file becomes the database.
    void Btn_SelectNSSClick();
    // "Close": writes the section and closes.
    void Btn_CloseClick();

protected:
    void FormShow() override;

private:
    void loadDatabase();
    void showPicker();

    NssDatabasePicker& picker_;
    const TGSF* _gsf = nullptr;
    ProjectEdits* edits_ = nullptr;
    QListWidget* FileLB;
    // Shown instead of the list while there is no database to offer.
    QLabel* Label_NoDatabases;
    QLineEdit* Edit_nssFilename;
    QCheckBox* CB_IncludeCs;
};

}  // namespace velkor

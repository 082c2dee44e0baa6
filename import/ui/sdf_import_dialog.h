#pragma once
// TForm_ImportSDF, "Import Norrik's SDF": one SDF file and a detector calibration become a new
// project. "Ok" checks the choice and runs the format's build (the project, the optional gap
// filling and the re-stabilisation) on a worker thread; the dialog shows the step and the time left, and
// closes with OK once the project is complete. Cancel during the run stops it, keeps nothing and
// closes; a refused file is shown and the dialog stays open for another choice.

#include <string>

#include "base/time_left.h"
#include "import/ui/single_file_import_form.h"

class QCheckBox;

namespace velkor {

class TForm_ImportSDF : public TSingleFileImportForm {
public:
    explicit TForm_ImportSDF(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportSDF() override;

    bool isImporting() const;

    // The program-wide switch under which a double-click on a calibration file opens its
    // metadata dialog; nothing in the program turns it on.
    static int calibrationEditing;

    // An OK result starts the import instead of closing; while it runs, any other result stops it.
    void done(int modalResult) override;

    QCheckBox& interpolate() const { return *CB_Interpolate; }

private:
    void FileListBox1DblClick();
    void startImport(const std::string& sdfFile, const std::string& calibrationFile);
    void showTimeLeft(int percentage);
    void setImporting(bool importing);

    QCheckBox* CB_Interpolate;
    TTimeleft _Timeleft;
};

}  // namespace velkor

#pragma once
// TForm_ImportLAS, "VELKOR - import LAS": the choice of a Log ASCII Standard file, a detector
// calibration, the geometry of the measurement and the gap interpolation. The LAS import itself
// is not built: "Ok" checks the choice and closes, and the dialog hands out no project.

#include "import/ui/single_file_import_form.h"

class QCheckBox;
class QComboBox;

namespace velkor {

class TForm_ImportLAS : public TSingleFileImportForm {
public:
    explicit TForm_ImportLAS(TSettings& settings, QWidget* parent = nullptr);

    // An OK result closes only on a complete choice.
    void done(int modalResult) override;

    QComboBox& comboBox1() const { return *ComboBox1; }
    QCheckBox& interpolate() const { return *CB_Interpolate; }

private:
    QLabel* Label3;
    QComboBox* ComboBox1;
    QCheckBox* CB_Interpolate;
};

}  // namespace velkor

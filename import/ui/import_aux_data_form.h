#pragma once
// TForm_ImportAuxData: the wizard that merges chosen columns of a column-formatted text file into
// the bound project (import/aux_data_merge.h does the work). Its execute page chooses the two
// synchronisation columns, the search distance and the filling of rows between matches. A chosen
// column whose name the project has already is asked about before the work starts (replace its
// matched rows, add it under a new name, or cancel). The file is read and matched on the worker;
// the columns are written on the window's thread, the merge is logged and the wizard closes with OK.

#include "import/ui/import_aux_data.h"
#include "import/ui/text_import_wizard.h"

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;

namespace velkor {

class TForm_ImportAuxData : public TTextImportWizard, public IImportAuxData {
public:
    explicit TForm_ImportAuxData(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportAuxData() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }
    void setGSF(const TGSF* gsf) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }

    QComboBox& CB_AuxMergeColumn() const { return *auxColumn_; }
    QComboBox& CB_GSFmergeColumn() const { return *gsfColumn_; }
    QDoubleSpinBox& Edit_SearchDistance() const { return *distance_; }
    QButtonGroup& RG_Missingvalues() const { return *missing_; }
    QDoubleSpinBox& Edit_MissingValue() const { return *missingValue_; }

protected:
    TStringList readColumnNames(const std::string& fileName, const TextLayout& layout) override;
    std::vector<TStringList> readPreview(const std::string& fileName, const TextLayout& layout) override;
    void columnNamesChanged() override;
    void Btn_ProcessClick() override;

private:
    void buildExecuteControls();
    void fillProjectColumns();

    const TGSF* _GSF = nullptr;
    ProjectEdits* edits_ = nullptr;
    QComboBox* auxColumn_ = nullptr;
    QComboBox* gsfColumn_ = nullptr;
    QDoubleSpinBox* distance_ = nullptr;
    QButtonGroup* missing_ = nullptr;
    QDoubleSpinBox* missingValue_ = nullptr;
};

}  // namespace velkor

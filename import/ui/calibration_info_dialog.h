#pragma once
// TForm_CalibrationInfo, "NCF Calibration Information": the metadata lines of a detector
// calibration as editable name=value rows; "Store" writes the rows back into the calibration's
// own file and closes. A calibration without metadata shows the usual property names to fill in.

#include <memory>
#include <string>

#include "base/string_list.h"
#include "forms/ui/base_form.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace velkor {

class TGammaTools;

class TForm_CalibrationInfo : public TBaseForm {
public:
    explicit TForm_CalibrationInfo(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_CalibrationInfo() override;

    // Loads the file into a calibration the dialog owns; errors of loading pass to the caller.
    void setNCF(const std::string& fileName);
    // Shows a calibration the caller keeps.
    void setGammaTools(TGammaTools* tools);

    // The rows as "name=value" lines, empty rows left out.
    TStringList rows() const;
    QTableWidget& valueListEditor1() const { return *ValueListEditor1; }
    QLabel& label1() const { return *Label1; }

private:
    void setRows(const TStringList& lines);
    void Btn_StoreClick();

    QTableWidget* ValueListEditor1;
    QLabel* Label1;
    QPushButton* Btn_Store;
    QPushButton* BitBtn2;
    std::unique_ptr<TGammaTools> owned_;
    TGammaTools* _gammaTools = nullptr;
};

}  // namespace velkor

#pragma once
// TForm_ndlObjectViewer: the project data layout dialog of the NDL imports. One grid row per
// record kind found (number, description, mnemonic, field names, a "Display" tick box); rows can
// be dragged to another place. The shown rows, in grid order, give the project's columns. Layouts
// are stored by name and recalled through the "Layout Templates" list. The work is done by
// NdlLayoutModel; this window shows it and passes the user's changes on.

#include <memory>

#include "import/ndl_layout.h"
#include "forms/ui/base_form.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace velkor {

class TForm_ndlObjectViewer : public TBaseForm {
public:
    TForm_ndlObjectViewer(TSettings& settings, QWidget* parent = nullptr,
                          const std::string& templateFile = NdlLayoutModel::defaultTemplateFile());
    ~TForm_ndlObjectViewer() override;

    // The kinds of an import, borrowed until the next call.
    void setObjectData(const NdlKindList& objData);
    // The headers of the shown kinds, each field followed by "_" and the kind's mnemonic.
    TStringList getGSFheaders() const { return model_.getGSFheaders(); }
    void prepareGSF() {}

    const NdlLayoutModel& model() const { return model_; }
    QTableWidget& grid1() const { return *grid1_; }
    QPlainTextEdit& Memo1() const { return *memo1_; }
    QComboBox& CB_Templates() const { return *templates_; }
    QPushButton& Btn_StoreLayout() const { return *store_; }
    QPushButton& Btn_DeleteLayout() const { return *delete_; }
    QPushButton& Btn_Close() const { return *ok_; }
    QPushButton& AdvGlowButton1() const { return *cancel_; }

private:
    void buildControls();
    void showRows();
    void showTemplates();
    void grid1SelectCell(int row);
    void CB_TemplatesChange(int index);
    void Btn_StoreLayoutClick();
    void Btn_DeleteLayoutClick();
    void displayToggled(int row, bool shown);
    void rowDragged(int from, int to);

    NdlLayoutModel model_;
    QTableWidget* grid1_ = nullptr;
    QPlainTextEdit* memo1_ = nullptr;
    QComboBox* templates_ = nullptr;
    QPushButton* store_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool filling_ = false;
};

}  // namespace velkor

#pragma once
// TForm_InsertColumn, "Append column": computes a column of a table from an expression over its
// columns, listed with the short names C0, C1, ... the expression uses. Every row is evaluated
// before anything is written; the values then go into a new column or, after the user agreed,
// into the column of that name. The table is bound before the dialog is shown and never owned.

#include <QPointer>

#include "core/grid/data_grid.h"
#include "forms/ui/base_form.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velkor {

class TForm_InsertColumn : public TBaseForm {
public:
    static constexpr int kClientWidth = 383;
    static constexpr int kClientHeight = 497;

    explicit TForm_InsertColumn(TSettings& settings, QWidget* parent = nullptr);

    // Binds the table (nullptr unbinds) and lists its columns.
    void setNPA(TNPA* npa);
    // Whether a Process since the last setNPA wrote into the table.
    bool tableChanged() const { return tableChanged_; }

    void Btn_ProcessClick();

    QLineEdit* edit1 = nullptr;
    QTableWidget* Grid1 = nullptr;
    QPushButton* Btn_Process = nullptr;
    QPushButton* Btn_Exit = nullptr;

private:
    void process();
    void listColumns();

    TNPA* _npa = nullptr;
    bool tableChanged_ = false;
};

}  // namespace velkor

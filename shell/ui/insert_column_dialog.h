#pragma once
// TForm_InsertColumn, "Append column": computes a column of a table from an expression over its
// columns, listed with the short names C0, C1, ... the expression uses. Every row is evaluated
// before anything is written; the values then go into a new column or, after the user agreed,
// into the column of that name, under a step of the project's edits (the project is marked changed
// and the views told). The table, one of the open project's, is bound before the dialog is shown
// and never owned; the dialog only reads it.

#include <QDialog>
#include <QPointer>
#include <string>
#include <vector>

#include "core/grid/data_grid.h"
#include "core/project/project_edits.h"
#include "forms/ui/base_form.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velkor {

class JobPanel;

class TForm_InsertColumn : public TBaseForm {
public:
    static constexpr int kClientWidth = 383;
    static constexpr int kClientHeight = 497;

    explicit TForm_InsertColumn(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_InsertColumn() override;

    // Binds the table (nullptr unbinds) and lists its columns.
    void setNPA(const TNPA* npa);
    // The edits the column is written under (borrowed; without them Process does nothing).
    void setProjectEdits(ProjectEdits* edits) { edits_ = edits; }

    // The expression's value in the first row and the questions, then every row evaluated as a
    // job in a panel of the dialog's own with its bar and Stop; the column is written once all
    // rows are, so a stop leaves the table as it was.
    void Btn_ProcessClick();
    // The panel of the evaluation, once one has run (nullptr before).
    JobPanel* panel() const;

    QLineEdit* edit1 = nullptr;
    QTableWidget* Grid1 = nullptr;
    QPushButton* Btn_Process = nullptr;
    QPushButton* Btn_Exit = nullptr;

private:
    void process();
    void listColumns();

    void writeColumn(int target, const std::string& name, const std::vector<double>& values);

    const TNPA* _npa = nullptr;
    ProjectEdits* edits_ = nullptr;
    QPointer<QDialog> panel_;  // a JobPanel
};

}  // namespace velkor

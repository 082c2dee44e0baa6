/*
 * Keeps a small table of named energy windows and applies it to a fit engine on request. The cells
 * hold plain text: rows copies them out, and applyWindows judges them when SetWindows is called.
 * Closing with Save changes no engine by itself.
 */
#include "processing/ui/multi_windows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "base/error.h"
#include "processing/ui/form_controls.h"

namespace velkor {

TForm_MultiWindows::TForm_MultiWindows(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_MultiWindows", parent) {
    setWindowTitle("Define multiple windows for FSA");
    Grid1 = new QTableWidget(0, 3);
    Grid1->setObjectName("Grid1");
    Grid1->setHorizontalHeaderLabels({"#", "LLD (keV)", "ULD (KeV)"});
    Grid1->verticalHeader()->hide();
    Grid1->horizontalHeader()->setStretchLastSection(true);
    addRow();
    auto* add = button("Add >", "Btn_Add");
    auto* remove = button("< Remove ", "Btn_Remove");
    auto* save = button("Save", "Btn_Save");
    connect(add, &QPushButton::clicked, this, [this] { addRow(); });
    connect(remove, &QPushButton::clicked, this, [this] { removeRow(); });
    // Reports OK to the caller, which then has to call SetWindows with its engine.
    connect(save, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(save);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Grid1);
    layout->addLayout(buttons);
    resize(420, 260);
}

void TForm_MultiWindows::addRow() {
    const int row = Grid1->rowCount();
    Grid1->insertRow(row);
    auto* name = new QTableWidgetItem("W" + QString::number(row + 1));
    // The name column is read-only; the two limits stay editable.
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    Grid1->setItem(row, 0, name);
    for (int c : {1, 2}) Grid1->setItem(row, c, new QTableWidgetItem);
}

// The row at the top of the selection, else the current row.
void TForm_MultiWindows::removeRow() {
    // Starts from the current row and moves up to the highest selected range: with current row 4
    // and ranges starting at 2 and 6, row 2 is removed. With neither, top stays -1 and nothing
    // happens.
    int top = Grid1->currentRow();
    for (const QTableWidgetSelectionRange& range : Grid1->selectedRanges())
        top = top < 0 ? range.topRow() : std::min(top, range.topRow());
    if (top >= 0) Grid1->removeRow(top);
}

std::vector<TWindowRow> TForm_MultiWindows::rows() const {
    std::vector<TWindowRow> list;
    const auto text = [this](int r, int c) {
        const QTableWidgetItem* item = Grid1->item(r, c);
        // A cell without an item reads as empty text.
        return item ? item->text().toStdString() : std::string();
    };
    for (int r = 0; r < Grid1->rowCount(); ++r) list.push_back({text(r, 0), text(r, 1), text(r, 2)});
    return list;
}

bool TForm_MultiWindows::SetWindows(TFitEngine& engine) {
    try {
        applyWindows(engine, rows());
        return true;
    } catch (const Error& e) {
        // An Error becomes a message and false; other exceptions pass through to the caller.
        ui().showError(e.what());
        return false;
    }
}

}  // namespace velkor

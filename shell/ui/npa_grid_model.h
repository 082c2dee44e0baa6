#pragma once
// The table model of every grid of the main window: it reads the cells straight from the TNPA
// columns when a cell is painted (no per-cell items, no copy of the table), so a table of a
// million rows shows as fast as a small one. Qt's header row stands for grid row 0: model row r
// is grid row r + 1 and shows table row r. Column 0 shows the nearest whole number, the other
// columns "%.6f".

#include <QAbstractTableModel>
#include <QColor>

#include "core/grid/data_grid.h"

namespace velkor {

class NpaGridModel : public QAbstractTableModel {
public:
    // Role of column 0 cells: true when the row's record is tagged.
    static constexpr int TaggedRole = Qt::UserRole + 1;
    // Rows and columns of an empty grid (no table).
    static constexpr int kEmptyRows = 5, kEmptyColumns = 5;

    explicit NpaGridModel(QObject* parent = nullptr);

    // The table shown (borrowed; nullptr: an empty grid of kEmptyRows rows). A table without rows
    // shows one empty row.
    void setTable(const TNPA* table);
    const TNPA* table() const { return table_; }
    // The table's shape, headers or many cells changed: everything is read again.
    void refresh();
    // Only the tag marks changed.
    void refreshTags();

    // The cells of tagged records (columns 1 and up) in this colour; invalid: not coloured.
    void setTaggedRowColor(QColor color);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text a cell shows ("" outside the table).
    QString cellText(int column, int tableRow) const;

private:
    bool holdsCell(int column, int tableRow) const;

    const TNPA* table_ = nullptr;
    QColor taggedRowColor_;
};

}  // namespace velkor

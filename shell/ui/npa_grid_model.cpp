/*
 * Answers a view's questions about shape, text, colours and headers straight from a borrowed
 * table, where model row and table row have the same index. A new table or shape goes out as a
 * model reset, a change of tags only as dataChanged. The reported shape can be larger than the
 * table, so every cell read passes holdsCell first.
 */
#include "shell/ui/npa_grid_model.h"

#include <cmath>
#include <string>

#include "base/number_text.h"

namespace velkor {
namespace {

// Column 0 is the grid's fixed column and looks like its header.
const QColor kFixedColumnColor{0xF0, 0xF0, 0xF0};

// The bound lies just below 2^63 (about 9.223e18): larger values, infinities and NaN have no
// 64-bit whole number and keep their floating-point text.
std::string wholeNumberText(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return floatToStr(v);
    return std::to_string(roundHalfEven(v));
}

}  // namespace

NpaGridModel::NpaGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void NpaGridModel::setTable(const TNPA* table) {
    beginResetModel();
    table_ = table;
    endResetModel();
}

void NpaGridModel::refresh() {
    // The table pointer stays, but views drop their selection and current cell, as with any reset.
    beginResetModel();
    endResetModel();
}

void NpaGridModel::refreshTags() {
    // A table without columns has no last cell to name in the signal.
    if (rowCount() == 0 || columnCount() == 0) return;
    // Unlike a reset this keeps selection and scroll position.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {TaggedRole, Qt::BackgroundRole});
}

void NpaGridModel::setTaggedRowColor(QColor color) {
    taggedRowColor_ = color;
    refreshTags();
}

int NpaGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    if (!table_) return kEmptyRows;
    return table_->rows() == 0 ? 1 : table_->rows();
}

int NpaGridModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return table_ ? table_->cols() : kEmptyColumns;
}

// False for placeholder cells: a table with 0 rows still reports model row 0, but 0 < 0 fails
// here.
bool NpaGridModel::holdsCell(int column, int tableRow) const {
    return table_ && column >= 0 && column < table_->cols() && tableRow >= 0 && tableRow < table_->rows();
}

QString NpaGridModel::cellText(int column, int tableRow) const {
    if (!holdsCell(column, tableRow)) return {};
    const double v = table_->getColumn(column)[static_cast<std::size_t>(tableRow)];
    return QString::fromStdString(column == 0 ? wholeNumberText(v) : floatToStrF(v, 6));
}

QVariant NpaGridModel::data(const QModelIndex& index, int role) const {
    const int column = index.column(), row = index.row();
    switch (role) {
        case Qt::DisplayRole: return cellText(column, row);
        case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case TaggedRole: return column == 0 && holdsCell(column, row) && table_->IsTagged(row);
        case Qt::BackgroundRole:
            if (column == 0) return kFixedColumnColor;
            // The tag is looked up last, once holdsCell has ruled out a null table and a row
            // outside it.
            if (taggedRowColor_.isValid() && column > 0 && holdsCell(column, row) && table_->IsTagged(row))
                return taggedRowColor_;
            return {};
        default: return {};
    }
}

QVariant NpaGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical) return section + 1;  // the grid row number
    if (!table_) return QString();
    const TStringList& headers = table_->getHeaders();
    // A table with fewer headers than columns gets empty captions for the rest.
    return section < static_cast<int>(headers.size())
               ? QString::fromStdString(headers[static_cast<std::size_t>(section)])
               : QString();
}

}  // namespace velkor

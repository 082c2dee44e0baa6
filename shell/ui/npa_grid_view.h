#pragma once
// One table grid of the main window: a QTableView over an NpaGridModel with the grid's design
// values (columns 80 px, rows 18 px, one contiguous range selected), the tag frames in column 0
// and a border whose colour tells whether a range is selected. Its events reach the main window
// as callbacks in grid coordinates (row 0 is the header row).

#include <QColor>
#include <QFrame>
#include <QTableView>
#include <functional>

#include "base/grid_rect.h"
#include "shell/ui/npa_grid_model.h"

namespace velkor {

class NpaGridView : public QTableView {
public:
    using RectEvent = std::function<void(const GridRect&)>;
    using CellEvent = std::function<void(int column, int gridRow)>;

    static constexpr int kColumnWidth = 80, kRowHeight = 18;

    explicit NpaGridView(QWidget* parent = nullptr);

    NpaGridModel& gridModel() { return *model_; }
    const TNPA* table() const { return model_->table(); }

    // Shows the table (borrowed; nullptr: an empty grid), columns widened to fit.
    void setTable(const TNPA* table);

    // The selected rectangle; without a selection, the current cell (top = bottom).
    GridRect selectionRect() const;
    // Selects grid rows top .. bottom of columns left .. right and makes (left, top) current.
    void selectRect(const GridRect& rect);
    // Scrolls so that the grid row is the top row.
    void scrollToGridRow(int gridRow);
    // Widens the columns from `first` on whose header or first rows do not fit the default width
    // (the columns before it keep the widths they have, which the user may have set).
    void fitColumnWidths(int first = 0);

    // The colour of the tag frames (default red).
    void setTagColor(QColor color) { tagColor_ = color; }
    QColor tagColor() const { return tagColor_; }

    void onSelectionChanged(RectEvent event) { selectionChanged_ = std::move(event); }
    void onCellClicked(CellEvent event) { clicked_ = std::move(event); }
    void onCellDoubleClicked(CellEvent event) { doubleClicked_ = std::move(event); }
    // The current cell moved to another row (by keyboard or mouse).
    void onSelectCell(CellEvent event) { selectCell_ = std::move(event); }

private:
    NpaGridModel* model_;
    QColor tagColor_{255, 0, 0};
    RectEvent selectionChanged_;
    CellEvent clicked_, doubleClicked_, selectCell_;
};

// The grid in a frame whose colour is the grid's border: grey-blue without a range selection,
// red with one.
class NpaGridFrame : public QFrame {
public:
    static inline const QColor kIdleBorder{0x7F, 0x9D, 0xB9};
    static inline const QColor kSelectionBorder{255, 0, 0};

    explicit NpaGridFrame(const QString& gridName, QWidget* parent = nullptr);
    NpaGridView* grid() const { return grid_; }
    void setBorderColor(QColor color);
    QColor borderColor() const { return border_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NpaGridView* grid_;
    QColor border_ = kIdleBorder;
};

}  // namespace velkor

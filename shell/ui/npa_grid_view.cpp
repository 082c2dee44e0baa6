#include "shell/ui/npa_grid_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "shell/ui/cell_text_widths.h"

namespace velkor {
namespace {

// Draws the cell, then for a tagged record a frame in the tag colour 2 px inside column 0's cell.
// A cell whose text fits draws it itself, where the style would lay the text out in a QTextLayout
// to see whether it must be elided, a number's text from its characters' glyphs: the same pixels
// at a fraction of the cost. Anything else (a
// text that is elided, the current cell with its focus frame, cells under a style sheet) is the
// style's.
class TagFrameDelegate : public QStyledItemDelegate {
public:
    explicit TagFrameDelegate(NpaGridView& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        // Otherwise as QStyledItemDelegate::paint draws it, from the option already filled in.
        if (!paintFitting(painter, cell)) {
            QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
        }
        if (index.column() != 0 || !index.data(NpaGridModel::TaggedRole).toBool()) return;
        painter->save();
        painter->setPen(QPen(grid_.tagColor(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(2, 2, -3, -3));
        painter->restore();
    }

private:
    // As the style draws an item view's item: the panel and the text in the text colour of the
    // item's state; false (nothing drawn) unless the text fits on one line, runs left to right
    // (its glyphs are placed in their order), the cell has no focus frame (the current cell) and no
    // style sheet styles it.
    bool paintFitting(QPainter* painter, const QStyleOptionViewItem& cell) const {
        constexpr auto kPlain = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                                QStyleOptionViewItem::WrapText;
        if ((cell.features & kPlain) || (cell.state & (QStyle::State_Editing | QStyle::State_HasFocus)) ||
            cell.text.contains(QChar('\n')) || cell.direction != Qt::LeftToRight)
            return false;
        const QWidget* widget = cell.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // A style sheet may give the items padding, borders or colours of its own.
        if (style->inherits("QStyleSheetStyle")) return false;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // Without a check box or an icon the text takes the whole cell.
        const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetricsF metrics(cell.font);
        if (!widths_ || widths_->font() != cell.font) widths_.emplace(cell.font);
        const qreal width = widths_->advance(cell.text);
        if (width > textRect.width()) return false;
        painter->save();
        painter->setClipRect(cell.rect);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
        if (!cell.text.isEmpty()) {
            QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
            if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
            painter->setPen(cell.palette.color(
                group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
            const Qt::Alignment align = QStyle::visualAlignment(cell.direction, cell.displayAlignment);
            // A line is as high as its ascent and descent, rounded up; it is centred on whole
            // pixels, a half pixel up (also above the cell, for a line higher than the cell).
            const int lineHeight = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent()));
            qreal x = textRect.x();
            if (align & Qt::AlignRight) x += textRect.width() - width;
            else if (align & Qt::AlignHCenter) x += (textRect.width() - width) / 2;
            int top = textRect.top();
            if (align & Qt::AlignVCenter) top += static_cast<int>(std::floor((textRect.height() - lineHeight) / 2.0));
            else if (align & Qt::AlignBottom) top += textRect.height() - lineHeight;
            const QPointF baseline(x, top + metrics.ascent());
            QGlyphRun run;
            if (widths_->glyphRun(cell.text, run)) {
                painter->drawGlyphRun(baseline, run);
            } else {
                painter->setFont(cell.font);
                painter->drawText(baseline, cell.text);
            }
        }
        painter->restore();
        return true;
    }

    NpaGridView& grid_;
    mutable std::optional<CellTextWidths> widths_;  // of the cells' font
};

// The column header of a grid: its height is fixed, so its size hint is too. QHeaderView's own
// measures the texts of up to 200 sections in the style each time the table's geometry is laid
// out after a change of the columns, which the height it is fixed to ignores.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        // As the table view's own header.
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    QSize sizeHint() const override { return {defaultSectionSize(), height()}; }
};

}  // namespace

NpaGridView::NpaGridView(QWidget* parent) : QTableView(parent), model_(new NpaGridModel(this)) {
    setHorizontalHeader(new GridHeader(this));
    setModel(model_);
    setItemDelegate(new TagFrameDelegate(*this));
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    // Column 0 is the grid's fixed column; Qt's row header would only repeat the row numbers.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setFixedHeight(kRowHeight + 2);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (selectionChanged_) selectionChanged_(selectionRect());
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (selectCell_ && current.isValid() && current.row() != previous.row())
                    selectCell_(current.column(), current.row() + 1);
            });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (clicked_) clicked_(index.column(), index.row() + 1);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (doubleClicked_) doubleClicked_(index.column(), index.row() + 1);
    });
}

GridRect NpaGridView::selectionRect() const {
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) {
        const QModelIndex current = currentIndex();
        const int row = current.isValid() ? current.row() + 1 : 1;
        const int column = current.isValid() ? current.column() : 0;
        return {column, row, column, row};
    }
    GridRect rect{selection.front().left(), selection.front().top() + 1, selection.front().right(),
                  selection.front().bottom() + 1};
    for (const QItemSelectionRange& range : selection) {
        rect.left = std::min(rect.left, range.left());
        rect.right = std::max(rect.right, range.right());
        rect.top = std::min(rect.top, range.top() + 1);
        rect.bottom = std::max(rect.bottom, range.bottom() + 1);
    }
    return rect;
}

void NpaGridView::selectRect(const GridRect& rect) {
    const int rows = model_->rowCount(), columns = model_->columnCount();
    if (rows == 0 || columns == 0) return;
    const auto row = [&](int gridRow) { return std::clamp(gridRow - 1, 0, rows - 1); };
    const auto column = [&](int c) { return std::clamp(c, 0, columns - 1); };
    const QModelIndex topLeft = model_->index(row(rect.top), column(rect.left));
    const QModelIndex bottomRight = model_->index(row(rect.bottom), column(rect.right));
    selectionModel()->setCurrentIndex(topLeft, QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(topLeft, bottomRight), QItemSelectionModel::ClearAndSelect);
}

void NpaGridView::scrollToGridRow(int gridRow) {
    const int rows = model_->rowCount();
    if (rows == 0) return;
    const int column = std::max(0, currentIndex().column());
    scrollTo(model_->index(std::clamp(gridRow - 1, 0, rows - 1), column), QAbstractItemView::PositionAtTop);
}

void NpaGridView::setTable(const TNPA* table) {
    model_->setTable(table);
    fitColumnWidths();
}

void NpaGridView::fitColumnWidths(int first) {
    // Measured on the first rows only: the widths must not cost a pass over a million rows.
    constexpr int kMeasuredRows = 50, kPadding = 12;
    const CellTextWidths cells(font());
    const QFontMetrics headers(horizontalHeader()->font());
    const int rows = std::min(model_->rowCount(), kMeasuredRows);
    for (int c = std::max(first, 0); c < model_->columnCount(); ++c) {
        int width = headers.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        for (int r = 0; r < rows; ++r) width = std::max(width, cells.width(model_->cellText(c, r)));
        setColumnWidth(c, std::max(kColumnWidth, width + kPadding));
    }
}

NpaGridFrame::NpaGridFrame(const QString& gridName, QWidget* parent) : QFrame(parent), grid_(new NpaGridView(this)) {
    grid_->setObjectName(gridName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(grid_);
}

void NpaGridFrame::setBorderColor(QColor color) {
    border_ = color;
    update();
}

void NpaGridFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(border_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace velkor

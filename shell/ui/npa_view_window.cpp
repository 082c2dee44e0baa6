/*
 * Shows a long table through a grid that holds items only for the rows that fit, with a separate
 * scroll bar choosing the first table row. setNPA keeps the table's pointer and prepares headers
 * and scroll range; the cells are filled by showRows, which each scroll or resize calls with the
 * current position. The table is borrowed, so it has to outlive its display here.
 */
#include "shell/ui/npa_view_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>

#include "shell/npa_view_rows.h"
#include "forms/settings.h"
#include "platform/ramp_color.h"

namespace velkor {
namespace {

// Set by showRows on the items of column 0 and read back by the delegate below.
constexpr int kTaggedRole = Qt::UserRole + 1;

// The tag frame of Grid1CustomCellDraw: a 5 px frame in the tag colour, 2 px inside the cell.
class TagFrameDelegate : public QStyledItemDelegate {
public:
    TagFrameDelegate(QColor color, QObject* parent) : QStyledItemDelegate(parent), color_(color) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cell is painted first so that the frame lies on top of it; the empty brush below
        // keeps its text visible.
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(kTaggedRole).toBool()) return;
        painter->save();
        painter->setPen(QPen(color_, 5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(2, 2, -2, -2));
        painter->restore();
    }

private:
    QColor color_;
};

}  // namespace

TForm_NPAview::TForm_NPAview(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_NPAview", parent) {
    setWindowTitle("NPA viewer");
    resize(588, 310);
    Grid1 = new QTableWidget(this);
    Grid1->setObjectName("Grid1");
    // The grid never holds more than the fitting rows, so its own bar could not reach the rest of
    // the table; vBar1 does.
    Grid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
    Grid1->horizontalHeader()->setFixedHeight(kRowHeight);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not take ownership of a delegate, so Grid1 is made its parent. The tag colour
    // is read once, here.
    Grid1->setItemDelegateForColumn(0, new TagFrameDelegate(QColor(toQRgb(settings.getTagColor())), Grid1));
    vBar1 = new QScrollBar(Qt::Vertical, this);
    vBar1->setObjectName("vBar1");
    vBar1->setRange(0, 0);
    vBar1->setStyleSheet("QScrollBar:vertical { background: yellow; }");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Grid1);
    layout->addWidget(vBar1);
    connect(vBar1, &QScrollBar::valueChanged, this, [this](int p) { vBar1Scroll(p); });
    // sliderMoved comes only while the user drags the slider, so other scrolling shows no tip.
    connect(vBar1, &QScrollBar::sliderMoved, this,
            [this](int p) { QToolTip::showText(QCursor::pos(), QString::number(p), vBar1); });
}

int TForm_NPAview::position() const { return vBar1->value(); }

void TForm_NPAview::setNPA(const TNPA* npa, const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
    _NPA = npa;
    const int rows = npa ? npa->rows() : 0;
    const int cols = npa ? npa->cols() : 0;
    // Otherwise a changed value would run showRows on the new table while the grid still has the
    // old columns.
    vBar1->blockSignals(true);
    vBar1->setRange(0, rows);
    vBar1->setValue(0);
    vBar1->blockSignals(false);
    Grid1->clear();
    // One unnamed column follows the table's own: 3 table columns give 4 here, and the empty
    // header added below belongs to the last.
    Grid1->setColumnCount(cols + 1);
    Grid1->setRowCount(1);
    QStringList headers;
    for (int c = 0; c < cols; ++c) headers << QString::fromStdString(npa->getHeaders()[static_cast<std::size_t>(c)]);
    headers << QString();
    Grid1->setHorizontalHeaderLabels(headers);
}

void TForm_NPAview::vBar1Scroll(int p) {
    // showRows dereferences the table without a check, so both of its callers test it.
    if (_NPA) showRows(p);
}

void TForm_NPAview::resizeEvent(QResizeEvent* event) {
    TBaseForm::resizeEvent(event);
    // A new height changes how many rows fit; the first row shown stays the same.
    if (_NPA) showRows(position());
}

void TForm_NPAview::showRows(int p) {
    // The header row counts among the rows that fit, as in a grid with one fixed row.
    const TNPAviewRows rows = npaViewRows(Grid1->height(), kRowHeight, _NPA->rows(), p);
    // gridRows includes the header, which is no item row here: 11 grid rows give 10 item rows,
    // with k running from 1 to 10.
    Grid1->setRowCount(rows.gridRows - 1);
    for (int k = 1; k < rows.gridRows; ++k)
        for (int c = 0; c < Grid1->columnCount(); ++c) {
            // Only the rows that fit are filled; a grid row without a table row stays empty.
            const std::string text = k <= rows.shown ? npaViewCellText(*_NPA, p, c, k) : std::string();
            // A new item also drops the old tag mark; setItem takes ownership and deletes the item
            // it replaces.
            auto* item = new QTableWidgetItem(QString::fromStdString(text));
            // With p = 100, k = 1 is table row 100 in item row 0, and k = 3 is table row 102 in
            // item row 2.
            const int row = p + k - 1;
            if (c == 0) item->setData(kTaggedRole, k <= rows.shown && _NPA->IsTagged(row));
            Grid1->setItem(k - 1, c, item);
        }
}

}  // namespace velkor

/*
 * Shows the rows and templates of an NdlLayoutModel and turns the user's actions into calls on it.
 * The model holds the order and the ticks; after a drag, a template choice or a deletion the grid
 * is rebuilt from it, so grid row and model row have the same index. Because filling the controls
 * raises the same signals as the user does, filling_ and signal blockers keep a refresh from being
 * taken for an edit. A caller sets the kinds, shows the dialog and then asks for the headers.
 */
#include "import/ui/ndl_layout_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/string_list.h"
#include "base/ui_services.h"

namespace velkor {

namespace {

// These indices must agree with the order of the header labels and of the widths in buildControls.
constexpr int kColNumber = 0, kColType = 1, kColId = 2, kColFields = 3, kColDisplay = 4;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Leaving out the editable and checkable flags makes the cell display-only, though it can still be
// selected.
QTableWidgetItem* readOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

TForm_ndlObjectViewer::TForm_ndlObjectViewer(TSettings& settings, QWidget* parent, const std::string& templateFile)
    : TBaseForm(settings, "Form_ndlObjectViewer", parent), model_(templateFile) {
    setWindowTitle("Project data layout");
    buildControls();
}

TForm_ndlObjectViewer::~TForm_ndlObjectViewer() = default;

void TForm_ndlObjectViewer::buildControls() {
    grid1_ = new QTableWidget(0, 5, this);
    grid1_->setObjectName("grid1");
    grid1_->setHorizontalHeaderLabels({"#", "Sensor type", "Sensor ID", "Data fields", "Display"});
    // The field names get a width of only 4, as they are meant to be read in Memo1, one per line,
    // for the selected row.
    const int widths[] = {28, 222, 82, 4, 52};
    for (int c = 0; c < 5; ++c) grid1_->setColumnWidth(c, widths[c]);
    grid1_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid1_->horizontalHeader()->setStretchLastSection(false);
    grid1_->verticalHeader()->setSectionsMovable(true);
    grid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid1_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid1_->setMinimumSize(420, 260);
    connect(grid1_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { grid1SelectCell(row); });
    connect(grid1_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Placing items in showRows raises itemChanged as well. Without the filling_ test, each
        // refresh would write the ticks back into the model.
        if (!filling_ && item->column() == kColDisplay) displayToggled(item->row(), item->checkState() == Qt::Checked);
    });
    // The signal passes the logical index, the old position and the new one. The logical index is
    // ignored because the model works with positions.
    connect(grid1_->verticalHeader(), &QHeaderView::sectionMoved, this,
            [this](int, int from, int to) { rowDragged(from, to); });

    auto* panel1 = new QLabel(" Data fields", this);
    panel1->setObjectName("Panel1");
    panel1->setFrameShape(QFrame::StyledPanel);
    memo1_ = new QPlainTextEdit(this);
    memo1_->setObjectName("Memo1");
    memo1_->setReadOnly(true);
    memo1_->setMaximumWidth(200);

    auto* templatesLabel = new QLabel("Layout Templates", this);
    templates_ = new QComboBox(this);
    templates_->setObjectName("CB_Templates");
    templates_->setMinimumWidth(180);
    // activated is raised by a user's choice and not by setCurrentIndex, so selecting the entry
    // from code applies no template.
    connect(templates_, &QComboBox::activated, this, [this](int index) { CB_TemplatesChange(index); });
    store_ = new QPushButton("Store", this);
    store_->setObjectName("Btn_StoreLayout");
    connect(store_, &QPushButton::clicked, this, [this] { Btn_StoreLayoutClick(); });
    delete_ = new QPushButton("Delete", this);
    delete_->setObjectName("Btn_DeleteLayout");
    connect(delete_, &QPushButton::clicked, this, [this] { Btn_DeleteLayoutClick(); });
    ok_ = new QPushButton("Ok", this);
    ok_->setObjectName("Btn_Close");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("AdvGlowButton1");
    connect(cancel_, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto* side = new QVBoxLayout;
    side->addWidget(panel1);
    side->addWidget(memo1_);
    auto* top = new QHBoxLayout;
    top->addWidget(grid1_, 1);
    top->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(templatesLabel);
    bottom->addWidget(templates_);
    bottom->addWidget(store_);
    bottom->addWidget(delete_);
    bottom->addStretch(1);
    bottom->addWidget(ok_);
    bottom->addWidget(cancel_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(bottom);
    resize(720, 400);
}

void TForm_ndlObjectViewer::setObjectData(const NdlKindList& objData) {
    // The model is loaded first, since both refreshes read from it.
    model_.setObjectData(objData);
    showTemplates();
    showRows();
}

void TForm_ndlObjectViewer::showRows() {
    filling_ = true;
    // The blocked header cannot report a section move while the rows are rebuilt, which would
    // otherwise reach the model as a drag.
    const QSignalBlocker header(grid1_->verticalHeader());
    // Emptied first: a dragged row has been moved in the model, and the grid shows its order.
    grid1_->setRowCount(0);
    const auto& rows = model_.rows();
    grid1_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const NdlLayoutRow& row = rows[static_cast<std::size_t>(r)];
        grid1_->setItem(r, kColNumber, readOnlyItem(QString::number(row.number)));
        grid1_->setItem(r, kColType, readOnlyItem(q(row.sensorType)));
        grid1_->setItem(r, kColId, readOnlyItem(q(row.sensorId)));
        grid1_->setItem(r, kColFields, readOnlyItem(q(listToCommaText(row.fields))));
        auto* display = new QTableWidgetItem;
        display->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        display->setCheckState(row.display ? Qt::Checked : Qt::Unchecked);
        grid1_->setItem(r, kColDisplay, display);
    }
    // The rebuilt grid has no current row, so field names of an earlier selection must not remain.
    memo1_->clear();
    filling_ = false;
}

void TForm_ndlObjectViewer::showTemplates() {
    // Clearing and refilling the box changes its current entry several times; the blocker hides
    // that, and the model's index is set at the end.
    const QSignalBlocker block(templates_);
    templates_->clear();
    for (const std::string& name : model_.templates()) templates_->addItem(q(name));
    templates_->setCurrentIndex(model_.templateIndex());
}

void TForm_ndlObjectViewer::grid1SelectCell(int row) {
    memo1_->clear();
    // Emptying the grid can report row -1, and the memo then just stays empty.
    if (row < 0 || row >= static_cast<int>(model_.rows().size())) return;
    for (const std::string& field : model_.rows()[static_cast<std::size_t>(row)].fields)
        memo1_->appendPlainText(q(field));
}

void TForm_ndlObjectViewer::CB_TemplatesChange(int index) {
    if (templates_->currentText().isEmpty()) return;
    model_.chooseTemplate(index);
    showRows();
}

void TForm_ndlObjectViewer::Btn_StoreLayoutClick() {
    std::string name;
    if (!ui().inputQuery("Store template", "Give template name", name)) return;
    // The comparison ignores case, so "Default" is refused like "DEFAULT". This name ends the
    // action without a message, while an invalid one such as "a=b" is explained to the user.
    if (upperCase(name) == "DEFAULT") return;
    if (!NdlLayoutModel::isStorableName(name)) {
        ui().showInfo("A template name cannot be empty or hold '[', ']', '=' or line breaks");
        return;
    }
    model_.storeLayout(name);
    // Storing leaves the rows as they are, so only the template list is refreshed; a deletion
    // refreshes both.
    showTemplates();
}

void TForm_ndlObjectViewer::Btn_DeleteLayoutClick() {
    model_.deleteLayout();
    showTemplates();
    showRows();
}

void TForm_ndlObjectViewer::displayToggled(int row, bool shown) { model_.setDisplay(row, shown); }

// In a grid of three rows, dragging the first to the end arrives as from 0, to 2. The rebuild
// brings logical and visual order back together, so the next drag again reports model indices. It
// also drops the selection, so the moved row is selected at its new place, which fills Memo1
// again.
void TForm_ndlObjectViewer::rowDragged(int from, int to) {
    model_.moveRow(from, to);
    showRows();
    grid1_->selectRow(to);
}

}  // namespace velkor

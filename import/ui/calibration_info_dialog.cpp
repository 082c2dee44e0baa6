/*
 * Shows a calibration's metadata lines as a two-column table and writes the edited table back. A
 * calibration comes in through setNCF, which loads and owns it, or through setGammaTools, which
 * only borrows it; both end in setRows, which splits lines into cells. Store goes the other way:
 * rows() joins the cells into lines, which are set on the calibration and saved.
 */
#include "import/ui/calibration_info_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/error.h"
#include "base/ui_services.h"
#include "core/calibration/gamma_tools.h"

namespace velkor {

namespace {

// Each entry ends in "=", so setRows shows the name with an empty value cell beside it.
const TStringList kDesignRows = {
    "TOOL TYPE=", "APPLICATION TYPE=", "CALIBRATED FOR=", "CALIBRATED BY=", "CALIBRATION DATE="};

// Rows made by "Add row" have no items until a cell is edited, so a missing item reads as empty
// text.
QString cellText(const QTableWidget& t, int row, int col) {
    const QTableWidgetItem* item = t.item(row, col);
    return item ? item->text() : QString();
}

}  // namespace

TForm_CalibrationInfo::TForm_CalibrationInfo(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_CalibrationInfo", parent) {
    setWindowTitle("NCF Calibration Information");
    ValueListEditor1 = new QTableWidget(0, 2);
    ValueListEditor1->setObjectName("ValueListEditor1");
    ValueListEditor1->setHorizontalHeaderLabels({"Calibration property", "Value"});
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ValueListEditor1->verticalHeader()->hide();
    Label1 = new QLabel;
    Label1->setObjectName("Label1");
    Label1->hide();
    auto* add = new QPushButton("Add row");
    add->setObjectName("Btn_AddRow");
    auto* remove = new QPushButton("Delete row");
    remove->setObjectName("Btn_DeleteRow");
    Btn_Store = new QPushButton("Store");
    Btn_Store->setObjectName("Btn_Store");
    BitBtn2 = new QPushButton("Cancel");
    BitBtn2->setObjectName("BitBtn2");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(Btn_Store);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ValueListEditor1, 1);
    layout->addWidget(Label1);
    layout->addLayout(buttons);
    resize(480, 300);
    setRows(kDesignRows);

    connect(add, &QPushButton::clicked, this, [this] { ValueListEditor1->insertRow(ValueListEditor1->rowCount()); });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when no cell is current, and then nothing is removed.
        if (ValueListEditor1->currentRow() >= 0) ValueListEditor1->removeRow(ValueListEditor1->currentRow());
    });
    connect(Btn_Store, &QPushButton::clicked, this, [this] { Btn_StoreClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

TForm_CalibrationInfo::~TForm_CalibrationInfo() = default;

// Loading into a new object first means that a load that throws leaves the calibration on display
// untouched. Moving it into owned_ destroys the one loaded before, so setGammaTools must follow at
// once to replace the old pointer in _gammaTools.
void TForm_CalibrationInfo::setNCF(const std::string& fileName) {
    auto tools = std::make_unique<TGammaTools>();
    tools->LoadFromFile(fileName);
    owned_ = std::move(tools);
    setGammaTools(owned_.get());
}

// The pointer is kept and used again by Store, so it must not be null and the caller's object must
// outlive its use here.
void TForm_CalibrationInfo::setGammaTools(TGammaTools* tools) {
    _gammaTools = tools;
    setWindowTitle(QString::fromStdString("NCF info for: [" + tools->FDetectorID + "]"));
    const TStringList& lines = tools->FCalibrationData;
    // The calibration's own lines are always the ones shown and stored; only a calibration
    // without any gets the usual property names.
    setRows(lines.empty() ? kDesignRows : lines);
    Label1->setText(QString::fromStdString(listToCommaText(lines)));
    Label1->setVisible(lines.size() == 1);
}

void TForm_CalibrationInfo::setRows(const TStringList& lines) {
    ValueListEditor1->setRowCount(0);
    for (const std::string& line : lines) {
        // Only the first "=" splits: "A=B=C" gives the name "A" and the value "B=C". A line
        // without one becomes a name with an empty value, and rows() gives it back with "=" added.
        const std::size_t eq = line.find('=');
        const int row = ValueListEditor1->rowCount();
        ValueListEditor1->insertRow(row);
        ValueListEditor1->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(line.substr(0, eq))));
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        ValueListEditor1->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
    }
}

TStringList TForm_CalibrationInfo::rows() const {
    TStringList out;
    for (int r = 0; r < ValueListEditor1->rowCount(); ++r) {
        const QString name = cellText(*ValueListEditor1, r, 0);
        const QString value = cellText(*ValueListEditor1, r, 1);
        // Only rows with both cells empty are dropped; a name without a value is kept, so an
        // unfilled "TOOL TYPE" row is stored as "TOOL TYPE=".
        if (name.isEmpty() && value.isEmpty()) continue;
        out.push_back((name + "=" + value).toStdString());
    }
    return out;
}

void TForm_CalibrationInfo::Btn_StoreClick() {
    if (!_gammaTools) return;
    try {
        _gammaTools->setCalibrationData(rows());
        _gammaTools->Save();
    } catch (const Error& e) {
        ui().showError(e.what());
        // Returning without a modal result keeps the dialog open, so the edited rows are still
        // there after a failed save.
        return;
    }
    setModalResult(mrOk);
}

}  // namespace velkor

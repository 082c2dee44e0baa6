/*
 * Shows one calibration on three pages of controls and writes the edits back to the object, to its
 * file, to a new file or to a version 1 export. setGammaTools copies the calibration into bound_
 * and the controls; editedValues later lays the changed controls over bound_, and applyEdits
 * passes the result through write. Scaling factor and nuclide code take another path: Post writes
 * them directly for the selected spectrum. binding_ keeps the filling of controls from counting as
 * an edit, _hasChanged decides whether Close asks, and objectChanged_ decides the modal result.
 */
#include "processing/ui/edit_ncf.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "base/file_io.h"
#include "base/number_text.h"
#include "base/ui_services.h"
#include "core/calibration/ncf_version1.h"
#include "platform/velkor_application.h"
#include "processing/ui/form_controls.h"
#include "processing/ui/standard_spectra_chart.h"

namespace velkor {

namespace {

constexpr const char* kNcfFilter = "Norrik Calibration Files (*.NCF)|*.ncf";
// Day 0 of a TDateTime, which counts days with the time of day as the fraction: 2.25 is 1 January
// 1900, 06:00.
const QDate kDayZero(1899, 12, 30);

// Rounds down rather than towards zero, so the remainder is a time of day from 0 up to but not
// including 1: 2.75 gives 2 and leaves 0.75.
TDateTime wholeDays(TDateTime t) { return std::floor(t); }

}  // namespace

TForm_EditNCF::TForm_EditNCF(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_EditNCF", parent) {
    setWindowTitle("Edit calibration data");
    resize(900, 640);
    buildControls();
}

void TForm_EditNCF::buildControls() {
    pages_ = new QTabWidget;
    pages_->addTab(detectorPage(), "Detector settings");
    pages_->addTab(spectraPage(), "Spectra");
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName("Memo1");
    pages_->addTab(Memo1, "Metadata");
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { markChanged(); });

    auto* close = button("Close", "Btn_Cancel");
    auto* save = button("Save", "Btn_Ok");
    auto* saveAs = button("Save As", "Btn_SaveAs");
    auto* exportV1 = button("Export", "Btn_Export");
    // Not wrapped in runGuarded like the other buttons, because Btn_CancelClick guards its own
    // save and needs the outcome to decide whether to close.
    connect(close, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
    connect(save, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_OkClick(); }); });
    connect(saveAs, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_SaveAsClick(); }); });
    connect(exportV1, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_ExportClick(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {close, save, saveAs, exportV1}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
}

void TForm_EditNCF::createDetectorControls() {
    Edit_ID = new QLineEdit;
    Edit_ID->setObjectName("Edit_ID");
    Edit_MCAchannels = integerEdit("Edit_MCAchannels", 1, 65536);
    CB_DetectorType = new QComboBox;
    CB_DetectorType->setObjectName("CB_DetectorType");
    // The position in this list is the stored detectorType: NaI is 0 and Unknown is 3. Reordering
    // the items would change the meaning of existing calibrations; new types belong at the end.
    CB_DetectorType->addItems({"NaI", "CsI", "BGO", "Unknown"});
    edit_TypicalCounRate = numberEdit("edit_TypicalCounRate", 2, 1, 1000000);
    Edit_ExpirationDate = new QDateEdit;
    Edit_ExpirationDate->setObjectName("Edit_ExpirationDate");
    Edit_ExpirationDate->setCalendarPopup(true);
    Edit_ExpirationDate->setDisplayFormat("yyyy-MM-dd");
    Edit_a0 = numberEdit("Edit_a0", 2, -30, 30);
    Edit_a1 = numberEdit("Edit_a1", 3, 0.3, 3.0);
    Edit_a2 = numberEdit("Edit_a2", 6, -1, 1);
    // The two window limits have ranges that do not meet (at most 1000 against at least 2000), so
    // the lower level stays below the upper without a check between them. The a1 limits below do
    // the same around 1.0.
    edit_LLD = integerEdit("edit_LLD", 10, 1000, 10);
    Edit_ULD = integerEdit("Edit_ULD", 2000, 2990, 10);
    const double big = 1e9;
    Edit_c0 = numberEdit("Edit_c0", 6, -big, big);
    Edit_c1 = numberEdit("Edit_c1", 6, -big, big);
    Edit_c2 = numberEdit("Edit_c2", 6, -big, big);
    Edit_StabLL = numberEdit("Edit_StabLL", 2, 0.1, 1.0);
    Edit_StabUL = numberEdit("Edit_StabUL", 2, 1.0, 10.0);
}

void TForm_EditNCF::connectChangeEvents() {
    // These tables drive showEdits, editedValues and the change signals alike: a new number
    // control needs a row here to be shown, read back and noticed. They copy the control pointers,
    // so createDetectorControls must have run before.
    doubles_ = {{edit_TypicalCounRate, &TCalibrationEdits::typicalCountRate},
                {Edit_a0, &TCalibrationEdits::a0},
                {Edit_a1, &TCalibrationEdits::a1},
                {Edit_a2, &TCalibrationEdits::a2},
                {Edit_c0, &TCalibrationEdits::c0},
                {Edit_c1, &TCalibrationEdits::c1},
                {Edit_c2, &TCalibrationEdits::c2},
                {Edit_StabLL, &TCalibrationEdits::minA1},
                {Edit_StabUL, &TCalibrationEdits::maxA1}};
    ints_ = {{Edit_MCAchannels, &TCalibrationEdits::mcaChannels},
             {edit_LLD, &TCalibrationEdits::lldKeV},
             {Edit_ULD, &TCalibrationEdits::uldKeV}};
    for (auto& b : doubles_) connect(b.spin, &QDoubleSpinBox::valueChanged, this, [this] { markChanged(); });
    for (auto& b : ints_) connect(b.spin, &QSpinBox::valueChanged, this, [this] { markChanged(); });
    // The ID, the type and the date are not plain numbers, so they are not in the tables; they are
    // connected here and handled by name in showEdits and editedValues.
    connect(Edit_ID, &QLineEdit::textChanged, this, [this] { markChanged(); });
    connect(CB_DetectorType, &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
    connect(Edit_ExpirationDate, &QDateEdit::dateChanged, this, [this] { markChanged(); });
}

QWidget* TForm_EditNCF::detectorPage() {
    createDetectorControls();
    connectChangeEvents();
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(group("Detector info", {{"Detector ID", Edit_ID},
                                            {"MCA channels", Edit_MCAchannels},
                                            {"Detector type", CB_DetectorType},
                                            {"Typical count rate", edit_TypicalCounRate},
                                            {"Valid until", Edit_ExpirationDate}}),
                    0, 0);
    grid->addWidget(group("Stabilization", {{"Stabilization offset (a0)", Edit_a0},
                                            {"Linear stabilization  (a1)", Edit_a1},
                                            {"Alinearity (a2)", Edit_a2}}),
                    0, 1);
    grid->addWidget(group("Analysis window", {{"Lower level (keV)", edit_LLD}, {"Upper level (keV)", Edit_ULD}}), 1, 0);
    grid->addWidget(group("Resolution", {{"c0", Edit_c0}, {"c1", Edit_c1}, {"c2", Edit_c2}}), 1, 1);
    grid->addWidget(group("Allowed a1 range", {{"Minimum a1", Edit_StabLL}, {"Maximum a1", Edit_StabUL}}), 2, 0);
    grid->setRowStretch(3, 1);
    return page;
}

QWidget* TForm_EditNCF::spectraPage() {
    Chart1 = new StandardSpectraChart;
    Chart1->setObjectName("Chart1");
    Chart1->setOnSpectrumClicked([this](int index, Qt::KeyboardModifiers keys) { Chart1ClickSeries(index, keys); });
    // The scaling factor and the code are deliberately left without a link to markChanged: typing
    // in them changes nothing until Post writes them.
    edit_Scaling = numberEdit("edit_Scaling", 2, -1e9, 1e9);
    Edit_Code = integerEdit("Edit_Code", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    Edit_Counts = new QLineEdit;
    Edit_Counts->setObjectName("Edit_Counts");
    Edit_Counts->setReadOnly(true);
    Btn_Post = button("Post", "Btn_Post");
    connect(Btn_Post, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_PostClick(); }); });
    QGroupBox* info = group("Spectrum info", {{"Scaling factor", edit_Scaling},
                                              {"Spectrum code", Edit_Code},
                                              {"Spectrum counts", Edit_Counts},
                                              {"", Btn_Post}});
    info->setMaximumWidth(260);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->addWidget(Chart1, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(info);
    side->addStretch();
    row->addLayout(side);
    return page;
}

int TForm_EditNCF::showModal() {
    // Reset for each showing, so the modal result speaks of the edits made during this one and not
    // of an earlier one.
    objectChanged_ = false;
    const int result = TBaseForm::showModal();
    // The project's calibration took its edits: marked and told once.
    step_.end();
    return result;
}

void TForm_EditNCF::markChanged() {
    if (!binding_) _hasChanged = true;
}

void TForm_EditNCF::setCalibrationFile(std::unique_ptr<TGammaTools> tools, const std::string& description) {
    // The address is taken before the move empties the pointer. _tools is switched to the new
    // calibration first, and the assignment to owned_ then frees the previous one, so _tools does
    // not point at a freed object.
    const TGammaTools* bound = tools.get();
    setGammaTools(bound, description);
    owned_ = std::move(tools);
}

void TForm_EditNCF::setGammaTools(const TGammaTools* tools, const std::string& description) {
    // Changes written to the previously bound project calibration are closed off before another
    // one is bound; the next write begins a new step.
    step_.end();
    _selectedSeries = -1;
    // owned_ may still hold an earlier file calibration at this point. That does no harm, because
    // write uses it only if its address equals _tools.
    _tools = tools;
    // With no calibration the controls keep their old contents, and the button handlers test
    // _tools before touching anything.
    if (!tools) return;
    setWindowTitle(QString::fromStdString("Editing " + description));
    binding_ = true;
    Chart1->showStandardSpectra(*tools);
    bound_ = calibrationEdits(*tools);
    showEdits(bound_);
    // Shows the first spectrum without selecting it: _selectedSeries is still -1, so Post does
    // nothing until a spectrum has been clicked.
    showSpectrumValues(0);
    binding_ = false;
    _hasChanged = false;
}

void TForm_EditNCF::showEdits(const TCalibrationEdits& e) {
    Edit_ID->setText(QString::fromStdString(e.detectorID));
    for (auto& b : doubles_) {
        b.spin->setValue(e.*b.field);
        // Read back because the control rounds to its decimals and clamps to its range. An a0 of
        // 1.2345 appears as 1.23 and one of 35 as 30, and it is that displayed number which
        // editedValues compares with.
        b.shown = b.spin->value();
    }
    for (auto& b : ints_) {
        b.spin->setValue(e.*b.field);
        b.shown = b.spin->value();
    }
    // A type outside the list selects nothing; editedValues then leaves the stored number as it
    // is.
    CB_DetectorType->setCurrentIndex(e.detectorType >= 0 && e.detectorType < CB_DetectorType->count() ? e.detectorType
                                                                                                      : -1);
    Edit_ExpirationDate->setDate(kDayZero.addDays(static_cast<qint64>(wholeDays(e.expiryDate))));
    QStringList lines;
    for (const std::string& l : e.metadata) lines << QString::fromStdString(l);
    Memo1->setPlainText(lines.join('\n'));
}

TCalibrationEdits TForm_EditNCF::editedValues() const {
    TCalibrationEdits e = bound_;  // what the user left alone keeps the calibration's exact value
    e.detectorID = Edit_ID->text().toStdString();
    // A number is taken from its control only if it differs from what was shown at binding. An a0
    // of 1.2345 shown as 1.23 thus stays 1.2345 when left alone, and becomes 1.5 when 1.50 is
    // typed.
    for (const auto& b : doubles_)
        if (b.spin->value() != b.shown) e.*b.field = b.spin->value();
    for (const auto& b : ints_)
        if (b.spin->value() != b.shown) e.*b.field = b.spin->value();
    if (CB_DetectorType->currentIndex() >= 0) e.detectorType = CB_DetectorType->currentIndex();
    const auto days = static_cast<double>(kDayZero.daysTo(Edit_ExpirationDate->date()));
    // The control holds a date without a time, so the original time of day is added back: 45000.75
    // moved ten days on becomes 45010.75. With the same day chosen, the value is not touched.
    if (days != wholeDays(bound_.expiryDate)) e.expiryDate = days + (bound_.expiryDate - wholeDays(bound_.expiryDate));
    QStringList shown;
    for (const std::string& l : bound_.metadata) shown << QString::fromStdString(l);
    // Compared as one text, so untouched metadata keeps its original entries. Once edited, each
    // line of the box becomes an entry, and an emptied box gives a single empty entry.
    if (Memo1->toPlainText() != shown.join('\n')) {
        e.metadata.clear();
        for (const QString& l : Memo1->toPlainText().split('\n')) e.metadata.push_back(l.toStdString());
    }
    return e;
}

void TForm_EditNCF::showSpectrumValues(int index) {
    // An index outside the standard spectra leaves the controls as they are, which also covers a
    // calibration that has none.
    if (!_tools || index < 0 || index >= _tools->getNoOfSS()) return;
    edit_Scaling->setValue(_tools->getScalingFactor(index));
    shownScaling_ = edit_Scaling->value();
    Edit_Code->setValue(_tools->getNuclideCode(index));
    Edit_Counts->setText(QString::fromStdString(floatToStrF(_tools->getNuclideCounts(index, -1, -1), 3)));
}

void TForm_EditNCF::applyEdits() {
    const TCalibrationEdits e = editedValues();
    write([&](auto& tools) { applyCalibrationEdits(tools, e); });
    // Reached only if write raised no error; after an error bound_ keeps the earlier values.
    bound_ = e;
}

void TForm_EditNCF::Chart1ClickSeries(int index, Qt::KeyboardModifiers keys) {
    _selectedSeries = index;
    showSpectrumValues(index);
    if (_tools && (keys & Qt::ShiftModifier) && index < _tools->getNoOfSS()) {
        ui().showInfo("Spectrum counts over full spectrum: " + floatToStrF(_tools->getNuclideCounts(index, 0, 299), 3));
    }
}

void TForm_EditNCF::Btn_PostClick() {
    if (!_tools || _selectedSeries < 0 || _selectedSeries >= _tools->getNoOfSS()) return;
    const int i = _selectedSeries;
    // The control shows two decimals. Posting just a new code for a factor of 1.23456 must not
    // store the displayed 1.23, so the factor is written only if the user changed it.
    const bool scaled = edit_Scaling->value() != shownScaling_;
    const auto scaling = static_cast<float>(edit_Scaling->value());
    const int code = Edit_Code->value();
    write([&](auto& tools) {
        if (scaled) tools.setScalingFactor(i, scaling);
        tools.setNuclideCode(i, code);
    });
    // The object already has the values but its file does not, so Close still has to ask.
    _hasChanged = true;
    // Reads the values back and renews shownScaling_, so a further Post compares with the factor
    // now stored.
    showSpectrumValues(i);
}

void TForm_EditNCF::Btn_OkClick() {
    if (!_tools) return;
    if (_tools->fileName().empty()) {  // nothing to write to: ask for a name instead of claiming a save
        saveAs(true);
        return;
    }
    applyEdits();
    write([](auto& tools) { tools.Save(); });
    // An error raised while applying or saving skips this line, and the editor still counts as
    // changed.
    _hasChanged = false;
    ui().showInfo("NCF saved");
}

void TForm_EditNCF::Btn_SaveAsClick() {
    if (_tools) saveAs(false);
}

bool TForm_EditNCF::saveAs(bool clearChanged) {
    const auto file = ui().saveFileDialog({"Save NCF data as", kNcfFilter, extractFilePath(_tools->fileName()),
                                           extractFileName(_tools->fileName()), "ncf"});
    if (!file) return false;
    // Called from Save, the values are applied even if no control was touched; called from Save
    // As, only if there are changes. The dialog comes first, so cancelling it leaves the
    // calibration unmodified.
    if (_hasChanged || clearChanged) applyEdits();
    write([&](auto& tools) { saveCalibrationWithReport(tools, *file); });
    if (clearChanged) _hasChanged = false;
    ui().showInfo(savedAsMessage(*file));
    return true;
}

void TForm_EditNCF::Btn_ExportClick() {
    if (!_tools) {
        ui().showInfo("Nothing to save");
        return;
    }
    if (Edit_ID->text().isEmpty()) {
        ui().showInfo("Fill in detector ID first");
        return;
    }
    const auto file = ui().saveFileDialog({"Store calibration data as Version 1 NCF (Tarvane)", kNcfFilter,
                                           extractFilePath(_tools->fileName()), "", "ncf"});
    if (!file) return;
    // The export is built from the calibration object and not from the controls, so the edits go
    // into the object first. That also makes the modal result OK, while _hasChanged stays as it
    // was because the calibration's own file was not saved.
    applyEdits();
    const std::unique_ptr<TNCF> ncf = version1FromCalibration(*_tools);
    writeVersion1Export(*ncf, *file, true);
    ui().showInfo(version1ExportedMessage(*file));
}

void TForm_EditNCF::Btn_CancelClick() {
    if (_tools && _hasChanged) {
        const YesNoCancel answer = ui().confirmYesNoCancel("Save the changes to the calibration before closing?");
        if (answer == YesNoCancel::Cancel) return;
        // runGuarded returns false if the save raised an error; the window then stays open with
        // the edits still in its controls.
        if (answer == YesNoCancel::Yes && !runGuarded([this] { Btn_OkClick(); })) return;
        if (answer == YesNoCancel::Yes && _hasChanged) return;  // the save dialog was cancelled
    }
    // Answering No drops only what is still in the controls. Values already posted or applied
    // remain in the object, and the result is then OK so the caller learns of them.
    setModalResult(objectChanged_ ? mrOk : mrCancel);
}

}  // namespace velkor

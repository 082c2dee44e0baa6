/*
 * Merges chosen columns of a text file into the bound project, as the last page of a text import
 * wizard. The base wizard supplies the file, its layout and the ticked columns; this class
 * supplies the column names and preview lines and builds the page where the match is set up.
 * Pressing the process button collects the settings, asks about columns the project already has,
 * and then runs two stages sharing one plan: a job that only reads the project and prepares the
 * merge, and a finishing part that writes the columns. The project and its edits must both be
 * bound before processing.
 */
#include "import/ui/import_aux_data_form.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>
#include <memory>

#include "base/error.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "import/aux_data_merge.h"

namespace velkor {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kPreviewLines = 100;
constexpr int kFieldWidth = 320;
constexpr int kPickerCharacters = 24;
const QString kWelcome = "Welcome to the aux data import wizard";
const QString kDescription =
    "This wizard merges columns of a column-formatted text file into the open project. Each chosen column "
    "becomes a new project column; where the project has a column of that name already, you are asked whether "
    "to replace its matched rows or to add the file's column under a new name. Each project row takes the "
    "values of the first file line whose "
    "synchronisation value (a time, for instance) lies within the search distance of the row's own.\n\n"
    "The data must be in ascending order of the synchronisation column. Rows between two matched rows can "
    "be filled by interpolation, with the last known value or with a value of your choice.";

}  // namespace

// The base constructor comes first because the execute controls are added to its form. Until
// buildExecuteControls has run, the pickers that columnNamesChanged and setGSF fill are still
// null.
TForm_ImportAuxData::TForm_ImportAuxData(TSettings& settings, QWidget* parent)
    : TTextImportWizard(settings, "Form_ImportAuxData", "Import auxillary data",
                        {"Method info", "Input data", "Model constants", "Execute"}, kWelcome, kDescription, parent) {
    buildExecuteControls();
}

TForm_ImportAuxData::~TForm_ImportAuxData() = default;

void TForm_ImportAuxData::buildExecuteControls() {
    auxColumn_ = new QComboBox;
    auxColumn_->setObjectName("CB_AuxMergeColumn");
    gsfColumn_ = new QComboBox;
    gsfColumn_->setObjectName("CB_GSFmergeColumn");
    distance_ = new QDoubleSpinBox;
    distance_->setObjectName("Edit_SearchDistance");
    // The decimals are set before the value because the spin box rounds to them: with Qt's default
    // of two, 0.00001 would be stored as 0.00.
    distance_->setDecimals(6);
    distance_->setRange(0, 1e9);
    distance_->setSingleStep(0.00001);
    distance_->setValue(0.00001);
    auto* missingBox = new QGroupBox("Missing data handling");
    missingBox->setObjectName("RG_Missingvalues");
    // A button group is no widget, so no layout can adopt it; it gets the wizard as its parent to
    // be deleted with it.
    missing_ = new QButtonGroup(this);
    auto* missingLayout = new QVBoxLayout(missingBox);
    const char* names[] = {"Interpolate", "Use last-known value", "Insert value:"};
    // The button ids 0, 1 and 2 are cast straight to TMissingValues when processing starts, so the
    // order of the names must stay in step with that enumeration.
    for (int k = 0; k < 3; ++k) {
        auto* b = new QRadioButton(names[k]);
        missing_->addButton(b, k);
        missingLayout->addWidget(b);
    }
    missing_->button(static_cast<int>(TMissingValues::InsertValue))->setChecked(true);
    missingValue_ = new QDoubleSpinBox;
    missingValue_->setObjectName("Edit_MissingValue");
    missingValue_->setDecimals(2);
    // Qt's default range of 0 to 99.99 would refuse negative and large fill values, so it is
    // opened to every finite double.
    missingValue_->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    missingValue_->setValue(0);
    missingLayout->addWidget(missingValue_);
    for (QWidget* field : std::initializer_list<QWidget*>{auxColumn_, gsfColumn_, distance_, missingValue_})
        field->setMaximumWidth(kFieldWidth);
    // Long column names do not widen the wizard: the pickers keep their width and show the
    // names in full in their lists.
    for (QComboBox* picker : {auxColumn_, gsfColumn_}) {
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(kPickerCharacters);
    }
    // The controls were made without a parent; the form layout passes them to the widget it is set
    // on, which then owns them.
    executeForm().addRow("Merge aux data column", auxColumn_);
    executeForm().addRow("With GSF data column", gsfColumn_);
    executeForm().addRow("Search distance between\naux data and GSF data", distance_);
    executeForm().addRow(missingBox);
}

// The pointer is kept without taking ownership. A null project leaves the project picker empty.
void TForm_ImportAuxData::setGSF(const TGSF* gsf) {
    _GSF = gsf;
    fillProjectColumns();
}

void TForm_ImportAuxData::fillProjectColumns() {
    gsfColumn_->clear();
    if (_GSF)
        for (const std::string& h : _GSF->getHeaders()) gsfColumn_->addItem(q(h));
    // Qt selects the first item added to an empty combo box. Resetting to -1 makes the user pick
    // the synchronisation column instead of inheriting the first one.
    gsfColumn_->setCurrentIndex(-1);
}

TStringList TForm_ImportAuxData::readColumnNames(const std::string& fileName, const TextLayout& layout) {
    return auxDataColumnNames(fileName, layout);
}

std::vector<TStringList> TForm_ImportAuxData::readPreview(const std::string& fileName, const TextLayout& layout) {
    return auxDataPreview(fileName, layout, kPreviewLines);
}

// Item positions follow columnNames(), so the picker's index serves directly as the file's
// synchronisation column. The project's list is filled again as well, which clears the choice made
// there: both columns have to be picked anew for the new names.
void TForm_ImportAuxData::columnNamesChanged() {
    auxColumn_->clear();
    for (const std::string& n : columnNames()) auxColumn_->addItem(q(n));
    auxColumn_->setCurrentIndex(-1);
    fillProjectColumns();
}

void TForm_ImportAuxData::Btn_ProcessClick() {
    if (!_GSF || !edits_) throw Error("No project is open");
    if (_filename.empty()) throw Error("No file chosen");
    AuxMergeSettings s;
    s.layout = layout();
    s.mergeColumns = checkedColumns();
    s.mergeNames = checkedNames();
    s.auxSyncColumn = auxColumn_->currentIndex();
    s.gsfSyncColumn = gsfColumn_->currentIndex();
    s.searchDistance = distance_->value();
    s.missing = static_cast<TMissingValues>(missing_->checkedId());
    s.missingValue = missingValue_->value();
    // Asked before the job: writing into a column the project has already mixes two sources.
    if (!chooseExistingColumns(*_GSF, s, [](const std::string& question) { return ui().confirmYesNoCancel(question); }))
        return;
    const std::string file = _filename;
    const TGSF* project = _GSF;
    // Shared by both lambdas: the first fills the plan and the second reads it, so it has to
    // outlive this method.
    auto plan = std::make_shared<AuxMergePlan>();
    // File, settings and project pointer are captured by value, so later changes to the wizard's
    // controls do not reach a running job. The project itself is not copied and must stay alive
    // until the job is over.
    runJob(
        [file, s, project, plan](ProgressSink& progress, const CancelToken& cancel) {
            *plan = prepareAuxMerge(*project, file, s, progress, cancel);
        },
        [this, file, s, plan] {
            // The columns are written under a step on the project: its end marks the project and
            // tells the views of the project's new columns.
            ProjectStep step = edits_->beginStep();
            applyAuxMerge(step.project(), file, s, *plan);
            step.changed(ProjectChange::Columns, _GSF);
            step.end();
            // Names and existing flags run in parallel. For a column "Temp" the line reads "Rows
            // replaced in Temp" if its flag is set, otherwise "New column Temp".
            for (std::size_t j = 0; j < plan->targets.names.size(); ++j)
                addProgressLine((plan->targets.existing[j] ? "Rows replaced in " : "New column ") +
                                plan->targets.names[j]);
            addProgressLine("Done");
            if (!plan->warnings.empty()) ui().showInfo(plan->warnings.summary());
            // Set last, so OK is reported only after the step has ended and any warnings have been
            // shown.
            setModalResult(mrOk);
        });
}

}  // namespace velkor

#include "shell/ui/processing_commands.h"

#include <QTabWidget>
#include <fmt/format.h>

#include <vector>

#include "base/dialogs.h"
#include "base/string_list.h"
#include "import/ui/import_aux_data.h"
#include "processing/ui/airborne_corr.h"
#include "processing/ui/bg_editor.h"
#include "processing/ui/borehole_corr.h"
#include "processing/ui/calc_dialog.h"
#include "processing/ui/coordinate_dialog.h"
#include "processing/ui/cosmic_background.h"
#include "processing/ui/dose_rate.h"
#include "processing/ui/edit_ncf.h"
#include "processing/ui/elevation_corr.h"
#include "processing/ui/radon_finder.h"
#include "processing/ui/select_new_ncf.h"
#include "processing/ui/select_nssdb.h"
#include "processing/ui/spectrum_processor.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/timelag_dialog.h"
#include "shell/calculator_grid.h"
#include "shell/record_range.h"
#include "forms/settings.h"
#include "forms/ui/base_form.h"
#include "shell/ui/command_windows.h"
#include "shell/ui/main_window.h"
#include "shell/ui/window_registry.h"

namespace velkor {

namespace {

constexpr int kNotification = 0;
constexpr int mrOk = TBaseForm::mrOk;

// The run description of a window, one line per item.
std::string joinedLines(const TStringList& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

}  // namespace

ProcessingCommands::ProcessingCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings)
    : main_(main),
      document_(main.document()),
      registry_(registry),
      settings_(settings),
      oneUse_(programWindowMakers(settings)) {
    subscription_ = document_.subscribe([this](const ProjectNotice& notice) {
        if (notice.change == ProjectChange::Closed) closeBackgroundEditors();
        if (notice.change == ProjectChange::Tables || notice.change == ProjectChange::Calibration) letGoOfTable(notice);
    });
    QObject::connect(main.PC_Grids(), &QTabWidget::currentChanged, this, [this] { unbindTimelag(); });
    install();
}

ProcessingCommands::~ProcessingCommands() { document_.unsubscribe(subscription_); }

TGSF& ProcessingCommands::project() { return *main_.document().gsf(); }

void ProcessingCommands::markChanged(ProjectChange change, const TNPA* table) {
    main_.document().markChanged(change, table);
}

void ProcessingCommands::log(const std::string& text) { project().log(kNotification, text); }

GridRect ProcessingCommands::rawSelection() const { return main_.Grid_GSF()->selectionRect(); }

void ProcessingCommands::install() {
    const std::pair<std::string_view, void (ProcessingCommands::*)()> handlers[] = {
        {"Action2_Calc", &ProcessingCommands::Calc},
        {"Action2_TimeLag", &ProcessingCommands::TimeLag},
        {"Action4_ProcessAll", &ProcessingCommands::ProcessAll},
        {"Action4_ProcessSelection", &ProcessingCommands::ProcessSelection},
        {"Action4_AverageAndFit", &ProcessingCommands::AverageAndFit},
        {"Action4_OpenBGedit", &ProcessingCommands::OpenBGedit},
        {"Action4_ReplaceNCF", &ProcessingCommands::ReplaceNCF},
        {"Action6_CoordinateConv", &ProcessingCommands::CoordinateConv},
        {"Action6_ElevationCorr", &ProcessingCommands::ElevationCorr},
        {"Action6_AirborneFSA", &ProcessingCommands::AirborneFSA},
        {"Action6_RadonCorr", &ProcessingCommands::RadonCorr},
        {"Action6_ImportAuxWizard", &ProcessingCommands::ImportAuxWizard},
        {"Action6_EditNCF", &ProcessingCommands::EditNCF},
        {"Action6_BoreholeCorr", &ProcessingCommands::BoreholeCorr},
        {"Action6_CalculateDose", &ProcessingCommands::CalculateDose},
    };
    // Every command but the editing of a calibration file works on the open project; its action
    // is disabled without one, and the handler does nothing then.
    for (const auto& [name, handler] : handlers)
        main_.setActionHandler(name, [this, h = handler] {
            if (main_.document().hasProject()) (this->*h)();
        });
    main_.setActionHandler("Action6_EditNCFfile", [this] { EditNCFfile(); });
    main_.setActionHandler("Action6_CosmicClassic", [this] {
        if (main_.document().hasProject()) Cosmics(oneUse_.Form_CosmicBG);
    });
    main_.setActionHandler("Action6_CosmicsModeled", [this] {
        if (main_.document().hasProject()) Cosmics(oneUse_.Form_CosmicBGmodel);
    });
}

// The time-lag window keeps its table between runs: it lets go of one that is removed or
// replaced (a result table, or the output table a new calibration replaced).
void ProcessingCommands::letGoOfTable(const ProjectNotice& notice) {
    ITimelag* timelag = registry_.windows().Form_Timelag;
    if (notice.previous && notice.previous != notice.table && timelag->getNPA() == notice.previous)
        timelag->setNPA(nullptr);
}

// Windows beside the main window let go of a project that goes away.
void ProcessingCommands::closeBackgroundEditors() {
    for (auto& editor : backgroundEditors_) delete editor.data();
    backgroundEditors_.clear();
    unbindTimelag();
}

void ProcessingCommands::unbindTimelag() {
    ITimelag* timelag = registry_.windows().Form_Timelag;
    if (!timelag->getNPA() || timelag->getNPA() == main_.activeTable()) return;
    timelag->widget()->hide();
    timelag->setNPA(nullptr);
}

void ProcessingCommands::Calc() {
    TNPA* table = main_.activeTable();
    NpaGridView* grid = main_.activeGrid();
    if (!table || !grid) return;
    CalculatorGrid edited(*table, grid->selectionRect());
    auto& calc = *registry_.windows().Form_Calc;
    calc.SetData(&edited);
    const int result = calc.showModal();
    calc.SetData(nullptr);
    if (result == mrOk) {
        // The cells go into the table through the document, which marks the project and tells the
        // views; an Ok that changed no cell marks nothing.
        ProjectStep step = document_.beginStep();
        if (edited.commit(step.table(*table))) step.changed(ProjectChange::Values, table);
        else step.unchanged();
    } else {
        main_.fillGridFromTable(table, grid, true);
    }
}

void ProcessingCommands::TimeLag() {
    auto& timelag = *registry_.windows().Form_Timelag;
    if (timelag.widget()->isVisible()) return;
    TNPA* table = main_.activeTable();
    timelag.setNPA(table);
    // Each run writes its lag columns through the document, which marks the project and tells the
    // views.
    timelag.setProjectEdits(&document_);
    timelag.widget()->show();
}

void ProcessingCommands::ProcessAll() {
    TGSF& gsf = project();
    if (gsf.rows() == 0) return;
    auto& processor = *registry_.windows().Form_SpectrumProcessor;
    processor.setProjectEdits(&document_);
    processor.SetInfo(&gsf, 0, gsf.rows());
    // Its table went to the project through the document, which told the views.
    if (processor.showModal() != mrOk) return;
    document_.log(kNotification, joinedLines(processor.getMetaData()));
}

void ProcessingCommands::ProcessSelection() {
    TGSF& gsf = project();
    if (gsf.rows() == 0) return;
    const RecordRange range = selectedRecords(rawSelection());
    auto& processor = *registry_.windows().Form_SpectrumProcessor;
    processor.setProjectEdits(&document_);
    processor.SetInfo(&gsf, range.first, range.count);
    // Its rows went to the output table through the document, which told the views.
    processor.showModal();
}

void ProcessingCommands::AverageAndFit() {
    TGSF& gsf = project();
    if (gsf.rows() == 0) return;
    const int newRow = gsf.getOutput().rows();
    const RecordRange range = selectedRecords(rawSelection());
    auto& processor = *registry_.windows().Form_SpectrumProcessor;
    processor.setProjectEdits(&document_);
    // The row goes to the output table through the document, which tells the views.
    processor.averageAndFitSelection(&gsf, range.first, range.count);
    document_.log(kNotification, fmt::format("Averaged and fitted rows {} to {} into row {}", range.first,
                                             range.first + range.count, newRow));
}

void ProcessingCommands::OpenBGedit() {
    std::unique_ptr<IBGeditor> editor = oneUse_.Form_BGeditor(&main_);
    TEnergySpectrum candidate{};
    ISpectrumViewer* viewer = registry_.windows().Form_SpectrumViewer;
    viewer->getActiveSpectrumAsBG(true, candidate);
    editor->setSpectrumViewer(viewer);
    editor->setGSF_and_ActiveSpectrum(&project(), &document_, candidate);
    editor->widget()->show();
    // Owned by the main window from here; freed with it or when the project closes.
    backgroundEditors_.emplace_back(editor.release()->widget());
}

void ProcessingCommands::ReplaceNCF() {
    if (!confirmOkCancel("Beware...this will clear any output data you may have generated,\rand it will replace "
                         "your calibration data. You may need to rerun stabilization"))
        return;
    std::unique_ptr<ISelectNewNCF> chooser = oneUse_.Form_SelectNewNCF(&main_);
    chooser->setProfile(project().profile());
    if (chooser->showModal() != mrOk) return;
    // The document swaps it, empties the output table and marks the project; the views follow
    // its notice.
    if (std::unique_ptr<TGammaTools> tools = chooser->takeCalibration())
        document_.replaceCalibration(std::move(tools), chooser->calibrationFile());
}

void ProcessingCommands::CoordinateConv() {
    TNPA* table = main_.activeTable();
    auto& converter = *registry_.windows().Form_Coordinate;
    converter.setNPA(table);
    // The columns go into the table through the document, which marks the project and tells the
    // views.
    converter.setProjectEdits(&document_);
    if (converter.showModal() == mrOk) log("Ran coordinate conversion");
}

void ProcessingCommands::ElevationCorr() {
    TNPA& output = project().getOutput();
    auto& corrector = *registry_.windows().Form_ElevationCorr;
    corrector.setNPA(&output);
    // Its run marks the project and tells the views.
    corrector.setProjectEdits(&document_);
    if (corrector.showModal() == mrOk) log("Ran elevation correction");
}

void ProcessingCommands::AirborneFSA() {
    TGSF& gsf = project();
    const RecordRange range = selectedRecordsOrAll(rawSelection(), gsf.rows());
    auto& wizard = *registry_.windows().Form_AirborneCorr;
    wizard.setDatabasePicker(registry_.windows().Form_SelectNSSDB);
    // Its tables go to the project through the document, which tells the views of each.
    wizard.setProjectEdits(&document_);
    if (!wizard.setGSF(&gsf, range.first, range.count)) return;
    if (wizard.showModal() != mrOk) return;
    document_.log(kNotification, joinedLines(wizard.getMetaData()));
}

void ProcessingCommands::RadonCorr() {
    TGSF& gsf = project();
    const RecordRange range = selectedRecordsOrAll(rawSelection(), gsf.rows());
    auto& finder = *registry_.windows().Form_ARF;
    finder.setDatabasePicker(registry_.windows().Form_SelectNSSDB);
    // Storing its values marks the project and tells the views.
    finder.setProjectEdits(&document_);
    if (!finder.setGSF(&gsf, range.first, range.count)) return;
    if (finder.showModal() != mrOk) return;
    document_.log(kNotification, joinedLines(finder.getMetaData()));
}

void ProcessingCommands::ImportAuxWizard() {
    std::unique_ptr<IImportAuxData> wizard = oneUse_.Form_ImportAuxData(&main_);
    // The merge marks the project and tells the views through the document.
    wizard->setProjectEdits(&document_);
    wizard->setGSF(&project());
    wizard->showModal();
}

void ProcessingCommands::EditNCF() {
    std::unique_ptr<IEditNCF> editor = oneUse_.Form_EditNCF(nullptr);
    // The edits it applied mark the project and tell the views, even after Cancel.
    editor->setProjectEdits(&document_);
    editor->setGammaTools(&project().gammaTools(), "calibration used in current project");
    editor->showModal();
    log("Edited calibration data");
}

void ProcessingCommands::EditNCFfile() {
    FileDialogOptions options;
    options.title = "Open NCF";
    options.filter = "Norrik calibration files (*.ncf)|*.ncf";
    options.defaultExt = ".ncf";
    options.initialDir = settings_.getNCFpath();
    const auto file = ui().openFileDialog(options);
    if (!file) return;
    auto tools = std::make_unique<TGammaTools>();
    tools->LoadFromFile(*file);
    // An editor of its own, which keeps the calibration it was handed.
    std::unique_ptr<IEditNCF> editor = oneUse_.Form_EditNCF(&main_);
    editor->setCalibrationFile(std::move(tools), *file);
    editor->showModal();
}

void ProcessingCommands::Cosmics(const std::function<std::unique_ptr<ICosmicBG>(QWidget*)>& make) {
    const GridRect selection = rawSelection();
    if (!largeEnoughForCosmics(selection)) {
        showInfo("Please select a larger range for determining the cosmic spectrum");
        return;
    }
    std::unique_ptr<ICosmicBG> estimator = make(&main_);
    estimator->setDatabasePicker(registry_.windows().Form_SelectNSSDB);
    estimator->setProjectEdits(&document_);
    // The first selected record and the record after the last one: the whole selection is summed.
    estimator->setGSF_and_Range(&project(), selection.top - 1, selection.bottom);
    // Storing the backgrounds marks the project and tells the views; declining changes nothing.
    estimator->showModal();
}

void ProcessingCommands::BoreholeCorr() {
    TNPA* table = main_.activeTable();
    if (table == main_.document().gsf()) {
        showInfo("Please select a table that has calculated concentrations");
        return;
    }
    auto& wizard = *registry_.windows().Form_EnCorr;
    wizard.setNPA(table);
    // Its run marks the project and tells the views.
    wizard.setProjectEdits(&document_);
    if (wizard.showModal() != mrOk) return;
    log("borehole corrections applied to your dataset");
}

void ProcessingCommands::CalculateDose() {
    TGSF& gsf = project();
    auto& dialog = *registry_.windows().Form_Doserate;
    dialog.setGSF(&gsf);
    // Its run marks the project and tells the views.
    dialog.setProjectEdits(&document_);
    if (dialog.showModal() != mrOk) return;
    showInfo("Done calculating H*(10)");
}

}  // namespace velkor

#include "shell/ui/shell_windows.h"

#include <string>

#include "shell/ui/data_graph.h"
#include "shell/ui/export_template_form.h"
#include "shell/ui/histogram_view.h"
#include "shell/ui/insert_column_dialog.h"
#include "shell/ui/npa_view_window.h"
#include "shell/ui/settings_dialog.h"
#include "shell/ui/web_help_window.h"

namespace velkor {

TForm_XPSS::TForm_XPSS(QWidget* owner) : QDialog(owner) { setWindowTitle("Calibration spectra"); }

std::unique_ptr<QWidget> createShellWindow(std::string_view className, TSettings& settings) {
    const std::string name(className);
    if (className == "TSettings") return std::make_unique<TSettingsDialog>(settings);
    if (className == "TForm_Dataviewer") return std::make_unique<TForm_Dataviewer>(settings);
    if (className == "TForm_HistoViewer") return std::make_unique<TForm_HistoViewer>(settings);
    if (className == "TForm_XPSS") return std::make_unique<TForm_XPSS>();
    if (className == "TForm_ExportTemplate") return std::make_unique<TForm_ExportTemplate>(settings);
    if (className == "TForm_InsertColumn") return std::make_unique<TForm_InsertColumn>(settings);
    if (className == "TForm_NPAview") return std::make_unique<TForm_NPAview>(settings);
    if (className == "TForm_webHelp") return std::make_unique<TForm_webHelp>(settings);
    return nullptr;
}

}  // namespace velkor

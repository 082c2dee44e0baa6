/*
 * Turns a class name into a new window of that class, so that callers need neither the window's
 * header nor its type. The names are compared one after another, and the first match constructs
 * the window with the shared settings and the given owner. A new window class needs its header
 * above and a line in this chain.
 */
#include "processing/ui/processing_windows.h"

#include <string>

#include "processing/ui/about_box.h"
#include "processing/ui/airborne_corr.h"
#include "processing/ui/bg_editor.h"
#include "processing/ui/borehole_corr.h"
#include "processing/ui/calc_dialog.h"
#include "processing/ui/coordinate_dialog.h"
#include "processing/ui/cosmic_bg_classic.h"
#include "processing/ui/cosmic_bg_model.h"
#include "processing/ui/create_ncf.h"
#include "processing/ui/dose_rate.h"
#include "processing/ui/edit_ncf.h"
#include "processing/ui/elevation_corr.h"
#include "processing/ui/export_dialog.h"
#include "processing/ui/generated_data.h"
#include "processing/ui/interpol_settings.h"
#include "processing/ui/multi_windows.h"
#include "processing/ui/radon_finder.h"
#include "processing/ui/select_new_ncf.h"
#include "processing/ui/select_nssdb.h"
#include "processing/ui/spectrum_processor.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/stab_settings.h"
#include "processing/ui/timelag_dialog.h"
#include "processing/ui/view_log.h"
#include "processing/ui/view_simple_spectrum.h"

namespace velkor {

// Each window on the dialog base with the program's settings; nullptr for a name it does not know.
std::unique_ptr<QWidget> createProcessingWindow(std::string_view className, TSettings& settings, QWidget* owner) {
    // The comparison is exact and case-sensitive, so a name must be spelled as the class is. The
    // owner becomes the Qt parent while the caller holds the unique_ptr: the window has to be
    // destroyed, or the pointer released, before the owner goes, or it would be deleted twice.
    if (className == "TForm_SpectrumViewer") return std::make_unique<TForm_SpectrumViewer>(settings, owner);
    if (className == "TForm_Stabsettings") return std::make_unique<TForm_Stabsettings>(settings, owner);
    if (className == "TForm_ViewLog") return std::make_unique<TForm_ViewLog>(settings, owner);
    if (className == "TForm_ViewSimpleSpectrum") return std::make_unique<TForm_ViewSimpleSpectrum>(settings, owner);
    if (className == "TForm_ElevationCorr") return std::make_unique<TForm_ElevationCorr>(settings, owner);
    if (className == "TForm_Doserate") return std::make_unique<TForm_Doserate>(settings, owner);
    if (className == "TForm_Timelag") return std::make_unique<TForm_Timelag>(settings, owner);
    if (className == "TForm_Coordinate") return std::make_unique<TForm_Coordinate>(settings, owner);
    if (className == "TForm_EnCorr") return std::make_unique<TForm_EnCorr>(settings, owner);
    if (className == "TForm_EditNCF") return std::make_unique<TForm_EditNCF>(settings, owner);
    if (className == "TForm_CreateNCf") return std::make_unique<TForm_CreateNCf>(settings, owner);
    if (className == "TForm_SelectNewNCF") return std::make_unique<TForm_SelectNewNCF>(settings, owner);
    // The new window has an empty table list until its SetGSF is called.
    if (className == "TForm_GeneratedData") return std::make_unique<TForm_GeneratedData>(settings, owner);
    if (className == "TForm_BGeditor") return std::make_unique<TForm_BGeditor>(settings, owner);
    if (className == "TForm_About") return std::make_unique<TForm_About>(settings, owner);
    if (className == "TForm_Calc") return std::make_unique<TForm_Calc>(settings, owner);
    if (className == "TForm_Export") return std::make_unique<TForm_Export>(settings, owner);
    if (className == "TForm_AirborneCorr") return std::make_unique<TForm_AirborneCorr>(settings, owner);
    if (className == "TForm_CosmicBG") return std::make_unique<TForm_CosmicBG>(settings, owner);
    if (className == "TForm_CosmicBGmodel") return std::make_unique<TForm_CosmicBGmodel>(settings, owner);
    if (className == "TForm_ARF") return std::make_unique<TForm_ARF>(settings, owner);
    // TForm_ARF creates this window directly when it has been given none, so that path does not
    // pass through here.
    if (className == "TForm_InterpolSettings") return std::make_unique<TForm_InterpolSettings>(settings, owner);
    // The window list lives in the instance, so a new one starts with a single empty row.
    if (className == "TForm_MultiWindows") return std::make_unique<TForm_MultiWindows>(settings, owner);
    if (className == "TForm_SelectNSSDB") return std::make_unique<TForm_SelectNSSDB>(settings, owner);
    if (className == "TForm_SpectrumProcessor") return std::make_unique<TForm_SpectrumProcessor>(settings, owner);
    // Callers must test for nullptr, which is what a misspelled name gives.
    return nullptr;
}

}  // namespace velkor

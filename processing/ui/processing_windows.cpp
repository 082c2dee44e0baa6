#include "processing/ui/processing_windows.h"

#include <QFrame>
#include <QVBoxLayout>
#include <array>
#include <functional>
#include <string>

#include "platform/form_helpers.h"
#include "platform/stand_in_window.h"
#include "processing/ui/about_box.h"
#include "processing/ui/airborne_corr.h"
#include "processing/ui/bg_editor.h"
#include "processing/ui/borehole_corr.h"
#include "processing/ui/calc_dialog.h"
#include "processing/ui/coordinate_dialog.h"
#include "processing/ui/cosmic_background.h"
#include "processing/ui/create_ncf.h"
#include "processing/ui/dose_rate.h"
#include "processing/ui/edit_ncf.h"
#include "processing/ui/elevation_corr.h"
#include "processing/ui/export_dialog.h"
#include "processing/ui/generated_data.h"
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
namespace {

class AboutStandIn : public StandIn<IAbout> {
public:
    using StandIn::StandIn;
    std::string getVersionString() override { return VELKOR_VERSION_TEXT; }
};

// name: the class name, the stand-in's caption; the registry gives each window its instance name.
using Factory = std::function<std::unique_ptr<QWidget>(const std::string& name, QWidget* owner)>;

template <class Window>
Factory standIn() {
    return [](const std::string& name, QWidget* owner) { return std::make_unique<Window>(name, name, owner); };
}

struct WindowFactory {
    std::string_view className;
    Factory make;
};

const std::array<WindowFactory, 12>& factories() {
    static const std::array<WindowFactory, 12> table = {{
        {"TForm_About", standIn<AboutStandIn>()},
        {"TForm_ARF", standIn<StandIn<IARF>>()},
        {"TForm_MultiWindows", standIn<StandInWindow>()},
        {"TForm_InterpolSettings", standIn<StandInWindow>()},
        {"TForm_AirborneCorr", standIn<StandIn<IAirborneCorr>>()},
        {"TForm_Export", standIn<StandIn<IExportDialog>>()},
        {"TForm_Calc", standIn<StandIn<ICalc>>()},
        {"TForm_CosmicBG", standIn<StandIn<ICosmicBG>>()},
        {"TForm_CosmicBGmodel", standIn<StandIn<ICosmicBG>>()},
    }};
    return table;
}

}  // namespace

// The windows that are built, each on the dialog base with the program's settings.
std::unique_ptr<QWidget> createBuiltWindow(std::string_view className, TSettings& settings, QWidget* owner) {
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
    if (className == "TForm_GeneratedData") return std::make_unique<TForm_GeneratedData>(settings, owner);
    if (className == "TForm_BGeditor") return std::make_unique<TForm_BGeditor>(settings, owner);
    if (className == "TForm_SelectNSSDB") return std::make_unique<TForm_SelectNSSDB>(settings, owner);
    if (className == "TForm_SpectrumProcessor") return std::make_unique<TForm_SpectrumProcessor>(settings, owner);
    return nullptr;
}

std::unique_ptr<QWidget> createProcessingWindow(std::string_view className, TSettings& settings, QWidget* owner) {
    if (auto built = createBuiltWindow(className, settings, owner)) return built;
    for (const WindowFactory& f : factories())
        if (f.className == className) return f.make(std::string(className), owner);
    return nullptr;
}

}  // namespace velkor

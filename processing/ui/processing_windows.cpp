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

namespace velkor {
namespace {

// The spectrum viewer's stand-in keeps the admin-mode panel, so the admin switch has its control.
class SpectrumViewerStandIn : public StandIn<ISpectrumViewer> {
public:
    SpectrumViewerStandIn(const std::string& name, QWidget* owner) : StandIn(name, name, owner) {
        auto* panel = new QFrame(this);
        panel->setObjectName("Panel_Stab");
        panel->setProperty(kTagProperty, -1);
        layout()->addWidget(panel);
    }
};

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

const std::array<WindowFactory, 25>& factories() {
    static const std::array<WindowFactory, 25> table = {{
        {"TForm_SpectrumViewer",
         [](const std::string& name, QWidget* owner) { return std::make_unique<SpectrumViewerStandIn>(name, owner); }},
        {"TForm_SpectrumProcessor", standIn<StandIn<ISpectrumProcessor>>()},
        {"TForm_About", standIn<AboutStandIn>()},
        {"TForm_ARF", standIn<StandIn<IARF>>()},
        {"TForm_SelectNSSDB", standIn<StandIn<ISelectNSSDB>>()},
        {"TForm_GeneratedData", standIn<StandIn<IGeneratedData>>()},
        {"TForm_Doserate", standIn<StandIn<IDoserate>>()},
        {"TForm_MultiWindows", standIn<StandInWindow>()},
        {"TForm_InterpolSettings", standIn<StandInWindow>()},
        {"TForm_Coordinate", standIn<StandIn<ICoordinate>>()},
        {"TForm_Stabsettings", standIn<StandIn<IStabsettings>>()},
        {"TForm_ElevationCorr", standIn<StandIn<IElevationCorr>>()},
        {"TForm_AirborneCorr", standIn<StandIn<IAirborneCorr>>()},
        {"TForm_Export", standIn<StandIn<IExportDialog>>()},
        {"TForm_Calc", standIn<StandIn<ICalc>>()},
        {"TForm_EditNCF", standIn<StandIn<IEditNCF>>()},
        {"TForm_CreateNCf", standIn<StandIn<ICreateNCf>>()},
        {"TForm_Timelag", standIn<StandIn<ITimelag>>()},
        {"TForm_CosmicBG", standIn<StandIn<ICosmicBG>>()},
        {"TForm_ViewSimpleSpectrum", standIn<StandInWindow>()},
        {"TForm_BGeditor", standIn<StandIn<IBGeditor>>()},
        {"TForm_SelectNewNCF", standIn<StandIn<ISelectNewNCF>>()},
        {"TForm_EnCorr", standIn<StandIn<IEnCorr>>()},
        {"TForm_ViewLog", standIn<StandIn<IViewLog>>()},
        {"TForm_CosmicBGmodel", standIn<StandIn<ICosmicBG>>()},
    }};
    return table;
}

}  // namespace

std::unique_ptr<QWidget> createProcessingWindow(std::string_view className, TSettings&, QWidget* owner) {
    for (const WindowFactory& f : factories())
        if (f.className == className) return f.make(std::string(className), owner);
    return nullptr;
}

}  // namespace velkor

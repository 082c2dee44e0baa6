#pragma once
// The typed set of the program's start-up windows (built by WindowRegistry,
// shell/ui/window_registry.h). A window the program reaches through an interface sits in the set
// behind that interface, so tests may put a stand-in in its place; the others sit there as their
// own class.

#include <functional>
#include <memory>

// Every start-up window after the main window, in creation order:
// X(type in the set, class the program makes, instance name).
#define VELKOR_STARTUP_WINDOWS(X)                                                        \
    X(TSettingsDialog, TSettingsDialog, Settings)                                        \
    X(IDataViewer, TForm_Dataviewer, Form_Dataviewer)                                    \
    X(ISpectrumViewer, TForm_SpectrumViewer, Form_SpectrumViewer)                        \
    X(ISpectrumProcessor, TForm_SpectrumProcessor, Form_SpectrumProcessor)               \
    X(TForm_ImportSDF, TForm_ImportSDF, Form_ImportSDF)                                  \
    X(IAbout, TForm_About, Form_About)                                                   \
    X(TForm_ImportSG2, TForm_ImportSG2, Form_ImportSG2)                                  \
    X(TForm_ImportMultiGRE, TForm_ImportMultiGRE, Form_ImportMultiGRE)                   \
    X(TForm_ImportLAS, TForm_ImportLAS, Form_ImportLAS)                                  \
    X(TForm_CalibrationInfo, TForm_CalibrationInfo, Form_CalibrationInfo)                \
    X(IARF, TForm_ARF, Form_ARF)                                                         \
    X(ISelectNSSDB, TForm_SelectNSSDB, Form_SelectNSSDB)                                 \
    X(IGeneratedData, TForm_GeneratedData, Form_GeneratedData)                           \
    X(IDoserate, TForm_Doserate, Form_Doserate)                                          \
    X(IHistoViewer, TForm_HistoViewer, Form_HistoViewer)                                 \
    X(IExportTemplate, TForm_ExportTemplate, Form_ExportTemplate)                        \
    X(TForm_MultiWindows, TForm_MultiWindows, Form_MultiWindows)                         \
    X(TForm_ImportGenericSpectra, TForm_ImportGenericSpectra, Form_ImportGenericSpectra) \
    X(TForm_ImportGRE, TForm_ImportGRE, Form_ImportGRE)                                  \
    X(TForm_InterpolSettings, TForm_InterpolSettings, Form_InterpolSettings)             \
    X(ICoordinate, TForm_Coordinate, Form_Coordinate)                                    \
    X(TForm_ImportTerratec, TForm_ImportTerratec, Form_ImportTerratec)                   \
    X(IStabsettings, TForm_Stabsettings, Form_Stabsettings)                              \
    X(IElevationCorr, TForm_ElevationCorr, Form_ElevationCorr)                           \
    X(IAirborneCorr, TForm_AirborneCorr, Form_AirborneCorr)                              \
    X(IExportDialog, TForm_Export, Form_Export)                                          \
    X(ICalc, TForm_Calc, Form_Calc)                                                      \
    X(TForm_ImportAuxData, TForm_ImportAuxData, Form_ImportAuxData)                      \
    X(TForm_EditNCF, TForm_EditNCF, Form_EditNCF)                                        \
    X(TForm_CreateNCf, TForm_CreateNCf, Form_CreateNCf)                                  \
    X(ITimelag, TForm_Timelag, Form_Timelag)                                             \
    X(TForm_CosmicBG, TForm_CosmicBG, Form_CosmicBG)                                     \
    X(TForm_ViewSimpleSpectrum, TForm_ViewSimpleSpectrum, Form_ViewSimpleSpectrum)       \
    X(TForm_BGeditor, TForm_BGeditor, Form_BGeditor)                                     \
    X(TForm_XPSS, TForm_XPSS, Form_XPSS)                                                 \
    X(TForm_SelectNewNCF, TForm_SelectNewNCF, Form_SelectNewNCF)                         \
    X(IEnCorr, TForm_EnCorr, Form_EnCorr)                                                \
    X(IViewLog, TForm_ViewLog, Form_ViewLog)                                             \
    X(TForm_ImportNDL2, TForm_ImportNDL2, Form_ImportNDL2)                               \
    X(TForm_ndlObjectViewer, TForm_ndlObjectViewer, Form_ndlObjectViewer)                \
    X(TForm_InsertColumn, TForm_InsertColumn, Form_InsertColumn)                         \
    X(TForm_NPAview, TForm_NPAview, Form_NPAview)                                        \
    X(TForm_CosmicBGmodel, TForm_CosmicBGmodel, Form_CosmicBGmodel)                      \
    X(TForm_webHelp, TForm_webHelp, form_webHelp)                                        \
    X(TForm_ImportJSON, TForm_ImportJSON, Form_ImportJSON)

namespace velkor {

class TForm_Main;
#define VELKOR_DECLARE_STARTUP_TYPE(Type, Class, name) class Type;
VELKOR_STARTUP_WINDOWS(VELKOR_DECLARE_STARTUP_TYPE)
#undef VELKOR_DECLARE_STARTUP_TYPE

// The start-up windows, by instance name; none is nullptr once the registry has built them.
struct StartupWindows {
    TForm_Main* Form_Main = nullptr;
#define VELKOR_STARTUP_MEMBER(Type, Class, name) Type* name = nullptr;
    VELKOR_STARTUP_WINDOWS(VELKOR_STARTUP_MEMBER)
#undef VELKOR_STARTUP_MEMBER
};

// What makes a start-up window in place of the program's class (tests); an empty one leaves
// the program's class.
struct StartupWindowMakers {
#define VELKOR_STARTUP_MAKER(Type, Class, name) std::function<std::unique_ptr<Type>()> name;
    VELKOR_STARTUP_WINDOWS(VELKOR_STARTUP_MAKER)
#undef VELKOR_STARTUP_MAKER
};

}  // namespace velkor

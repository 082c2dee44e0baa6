#pragma once
// The windows the program creates at start, in their creation order, each exactly once. The main
// window comes first, so it is the application's main window; its create handler runs before any
// other window exists and its show handler after all of them do.

#include <array>
#include <string>
#include <string_view>

namespace velkor {

inline constexpr std::array<std::string_view, 46> kStartupWindowClasses = {
    "TForm_Main",
    "TSettings",
    "TForm_Dataviewer",
    "TForm_SpectrumViewer",
    "TForm_SpectrumProcessor",
    "TForm_ImportSDF",
    "TForm_About",
    "TForm_ImportSG2",
    "TForm_ImportMultiGRE",
    "TForm_ImportLAS",
    "TForm_CalibrationInfo",
    "TForm_ARF",
    "TForm_SelectNSSDB",
    "TForm_GeneratedData",
    "TForm_Doserate",
    "TForm_HistoViewer",
    "TForm_ExportTemplate",
    "TForm_MultiWindows",
    "TForm_ImportGenericSpectra",
    "TForm_ImportGRE",
    "TForm_InterpolSettings",
    "TForm_Coordinate",
    "TForm_ImportTerratec",
    "TForm_Stabsettings",
    "TForm_ElevationCorr",
    "TForm_AirborneCorr",
    "TForm_Export",
    "TForm_Calc",
    "TForm_ImportAuxData",
    "TForm_EditNCF",
    "TForm_CreateNCf",
    "TForm_Timelag",
    "TForm_CosmicBG",
    "TForm_ViewSimpleSpectrum",
    "TForm_BGeditor",
    "TForm_XPSS",
    "TForm_SelectNewNCF",
    "TForm_EnCorr",
    "TForm_ViewLog",
    "TForm_ImportNDL2",
    "TForm_ndlObjectViewer",
    "TForm_InsertColumn",
    "TForm_NPAview",
    "TForm_CosmicBGmodel",
    "TForm_webHelp",
    "TForm_ImportJSON",
};

// The program-wide instance name of a window class: the class name without its leading "T"
// ("TForm_Main" -> "Form_Main", "TSettings" -> "Settings"),
// except "form_webHelp" for "TForm_webHelp".
std::string instanceName(std::string_view className);

}  // namespace velkor

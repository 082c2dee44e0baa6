// The settings the processing windows keep, offscreen: the exact text each window writes into
// the project's settings file for its first settings and for changed ones, and a window made
// over a written file writing the same text again.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTableWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/ini_file.h"
#include "platform/support/qt_test_support.h"
#include "processing/nss_database_picker.h"
#include "processing/ui/airborne_corr.h"
#include "processing/ui/borehole_corr.h"
#include "processing/ui/coordinate_dialog.h"
#include "processing/ui/cosmic_bg_classic.h"
#include "processing/ui/cosmic_bg_model.h"
#include "processing/ui/create_ncf.h"
#include "processing/ui/elevation_corr.h"
#include "processing/ui/export_dialog.h"
#include "processing/ui/radon_finder.h"
#include "processing/ui/select_nssdb.h"
#include "processing/ui/spectrum_processor.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/stab_settings.h"
#include "processing_ui/support/bound_viewer.h"
#include "processing_ui/support/window_test.h"
#include "forms/settings.h"
#include "tests/processing/support/airborne_survey.h"

namespace velkor {
namespace {

using test::control;

// The size asked of makeSurvey, used in that one place. The makers below take their ranges from
// gsf.rows() and not from this constant, so the two cannot drift apart.
constexpr int kRows = 12;

// The order of the names is part of the tests, because the cases choose columns by index: Height
// is 0, K is 1, and Temp is 7. The elevation and borehole cases pick index 7, so all eight columns
// are needed, and a name added or moved here changes what those picks mean.
TNPA correctionTable() {
    TNPA t;
    t.Initialize({"Height", "K", "U", "Th", "TC", "Radon", "Pres", "Temp"}, 2);
    return t;
}

// Declared ahead because the fixture's method takes a case by reference, while the struct itself
// needs WindowMaker, which is defined after the fixture.
struct WindowCase;

// Each test goes round the same loop. A maker binds a window to the project or table, which makes
// it read the settings file; the test changes controls; written() then has the window save into an
// empty place and returns the raw bytes. The settings file on disk is the state shared by these
// steps, so a test must remove or replace it before it makes the next window.
class WindowSettingsTest : public test::ProjectWindowTest {
protected:
    // Members are built before this body runs, so survey_ already holds its project here. The move
    // leaves survey_.gsf null; from then on the project is reached through gsf_, which the base
    // fixture owns.
    WindowSettingsTest() { bindProject(std::move(survey_.gsf)); }

    // The name has to match the default file of bindProject, since the constructor calls it
    // without one: survey.gsf in the test's folder gives survey.settings beside it.
    std::string settingsFile() const {
        return std::filesystem::path(tmp_.file("survey.gsf")).replace_extension(".settings").string();
    }
    // The settings file's bytes after the window wrote its section into no file (with save, or
    // its saveIni).
    std::string written(TBaseForm& window, const std::function<void(TBaseForm&, TIniFile&)>& save = {}) {
        // Without this, sections and keys left by an earlier window would stay in the text, and
        // the comparison would no longer show what this window alone writes. Removing a file that
        // is not there is no error.
        std::filesystem::remove(settingsFile());
        // The save goes through settings_ and not straight to a TIniFile of the test's own, so the
        // result also depends on the project bound to settings_ by the constructor.
        settings_.saveSettings(
            [&](TIniFile& ini) {
                // An empty save is the usual case and means saveIni. Only a window whose keys are
                // written by another object has to pass one.
                if (save) save(window, ini);
                else window.saveIni(ini);
            },
            true);
        // Binary mode keeps the CR LF line ends as they are on every platform. If nothing was
        // written the stream does not open and the result is an empty string, which then fails the
        // comparison with the expected text.
        std::ifstream in(settingsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Initialised before the constructor's body, which takes the project out of it.
    test::Survey survey_ = test::makeSurvey(kRows);
    // Passed by address to the windows made by onTable, and so shared by the table cases of one
    // test. It is a member so that it outlives the windows a test makes.
    TNPA table_ = correctionTable();

    // The window's first text, its text after the case's change, and that text again from a
    // window made over it (a folder no control shows included), and the first text from a window
    // made over no file.
    void expectKeysWrittenAndReadBack(const WindowCase& c);
    // The text a window made over the stored text writes.
    std::string writtenOver(const std::function<std::unique_ptr<TBaseForm>(TSettings&, TGSF&, TNPA&)>& make,
                            const std::string& stored) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the window is made. A named stream could still hold the text in its buffer
        // when the window reads the file.
        std::ofstream(settingsFile(), std::ios::binary) << stored;
        // The maker binds the window, and that is when the stored text is read.
        std::unique_ptr<TBaseForm> window = make(settings_, *gsf_, table_);
        // written() removes the stored file before saving, so what comes back was held by the
        // window and is not left over from the input.
        return written(*window);
    }
};

// The window, bound to what it edits (and so having read the settings file).
using WindowMaker = std::function<std::unique_ptr<TBaseForm>(TSettings&, TGSF&, TNPA&)>;

// For windows that edit a table. The lambda returns a unique_ptr to W, which std::function
// converts to the base pointer; the project parameter is there only to give all makers one
// signature.
template <class W>
WindowMaker onTable() {
    return [](TSettings& s, TGSF&, TNPA& table) {
        auto w = std::make_unique<W>(s);
        w->setNPA(&table);
        return w;
    };
}

// For windows bound to a project and a row range in one setGSF call. The range runs from 0 to
// gsf.rows(), the whole project.
template <class W>
WindowMaker onProject() {
    return [](TSettings& s, TGSF& gsf, TNPA&) {
        auto w = std::make_unique<W>(s);
        w->setGSF(&gsf, 0, gsf.rows());
        return w;
    };
}

// The same whole range as onProject, for windows whose binding method is called setGSF_and_Range.
template <class W>
WindowMaker onRange() {
    return [](TSettings& s, TGSF& gsf, TNPA&) {
        auto w = std::make_unique<W>(s);
        w->setGSF_and_Range(&gsf, 0, gsf.rows());
        return w;
    };
}

// For windows whose setGSF takes the project alone, with no rows to choose.
template <class W>
WindowMaker onWholeProject() {
    return [](TSettings& s, TGSF& gsf, TNPA&) {
        auto w = std::make_unique<W>(s);
        w->setGSF(&gsf);
        return w;
    };
}

// The database picker window over a picker of its own, whose folder holds no database.
struct OwnPicker {
    // The folder lies in the system's temporary directory, outside the test's own folder, and
    // nothing here creates it.
    NssDatabasePicker picker{(std::filesystem::temp_directory_path() / "velkor-no-databases").string()};
};
// The order of the bases matters. OwnPicker comes first, so the picker is built before the window
// receives its address and destroyed after the window is gone. As a plain member of this struct it
// would be built after the window base.
struct PickerWindow : OwnPicker, TForm_SelectNSSDB {
    // Takes only the settings, so that onWholeProject can make it like any other window.
    explicit PickerWindow(TSettings& s) : TForm_SelectNSSDB(s, nullptr, &picker) {}
};

// An aggregate filled by position, so a new field belongs at the end with a default, as save has;
// elsewhere it would shift the values in every case below.
struct WindowCase {
    // Shown by SCOPED_TRACE when a check fails, which is how a failure in the shared loop is
    // traced to its window.
    const char* window;
    WindowMaker make;
    std::function<void(TBaseForm&)> change;
    // Compared byte for byte, so the order of the keys, the letter case and the form of the
    // numbers all count. The first is the text before change has run, the second the text after
    // it.
    std::string first, changed;  // the file's text
    // What the window writes when it does not write through saveIni.
    std::function<void(TBaseForm&, TIniFile&)> save = {};
};

// The file's text: the lines, each ended by CR LF.
std::string lines(std::initializer_list<const char*> lines) {
    // The last line gets its CR LF too, as in the files the windows write. An empty list gives an
    // empty text.
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

// T is the control's Qt class and has to be named by the caller; the type of the value is deduced.
template <class T>
void set(TBaseForm& w, const char* name, auto value) {
    // Qt's spin boxes fit the value to their range, and the double ones round it to their
    // decimals. Several cases use this on purpose: the value set differs from the one in the
    // expected text, which shows that the control's own value is what gets written.
    control<T>(w, name).setValue(value);
}
// The index has to exist in the list, because Qt turns one outside it into no choice, written as
// -1.
void pick(TBaseForm& w, const char* name, int index) { control<QComboBox>(w, name).setCurrentIndex(index); }
// Looked up as QAbstractButton so that it serves check boxes and the radio buttons of a group
// alike.
void tick(TBaseForm& w, const char* name, bool on) { control<QAbstractButton>(w, name).setChecked(on); }

// Each entry gives the maker, the change, and the texts before and after it. The changes mostly
// choose values that differ from the starting ones and from each other, so that a key left out or
// tied to the wrong control shows up in the second text.
std::vector<WindowCase> windowCases() {
    return {
        {"elevation corrector", onTable<TForm_ElevationCorr>(),
         [](TBaseForm& w) {
             // All eight lists start with no choice, -1, and each gets a column of its own from 0
             // to 7. Two keys swapped in the window would therefore give a different text.
             pick(w, "CB_Height", 0), pick(w, "CB_K", 1), pick(w, "CB_U", 2), pick(w, "CB_TH", 3);
             pick(w, "CB_TC", 4), pick(w, "CB_Radon", 5), pick(w, "CB_Press", 6), pick(w, "CB_Temp", 7);
             tick(w, "CB_UseFixedElev", true);
             // The numbers are written in their shortest form: 1.0 for Edit_TCatt becomes 1, while
             // 0.0001 keeps all its decimals.
             set<QDoubleSpinBox>(w, "Edit_Katt", 0.0123), set<QDoubleSpinBox>(w, "Edit_Uatt", 0.5);
             set<QDoubleSpinBox>(w, "Edit_Thatt", 0.0001), set<QDoubleSpinBox>(w, "Edit_TCatt", 1.0);
             set<QDoubleSpinBox>(w, "Edit_GEO", 1.125), set<QDoubleSpinBox>(w, "Edit_TCal", -35);
             // The baseline keeps no decimals, so 120.5 is written as 121. The 850 before it comes
             // through unchanged.
             set<QDoubleSpinBox>(w, "Edit_PCal", 850), set<QDoubleSpinBox>(w, "Edit_Baseline", 120.5);
             set<QDoubleSpinBox>(w, "Edit_KBg", 1.25), set<QDoubleSpinBox>(w, "Edit_Ubg", -2.5);
             set<QDoubleSpinBox>(w, "Edit_ThBG", 3.75);
         },
         lines({"[Form_ElevationCorr]",         "CB_Height.ItemIndex=-1",       "CB_K.ItemIndex=-1",
                "CB_Press.ItemIndex=-1",        "CB_Radon.ItemIndex=-1",        "CB_TC.ItemIndex=-1",
                "CB_Temp.ItemIndex=-1",         "CB_TH.ItemIndex=-1",           "CB_U.ItemIndex=-1",
                "Edit_Baseline.FloatValue=80",  "Edit_GEO.FloatValue=1",        "Edit_Katt.FloatValue=0.0068",
                "Edit_KBg.FloatValue=0",        "Edit_PCal.FloatValue=1000",    "Edit_TCal.FloatValue=20",
                "Edit_TCatt.FloatValue=0.0051", "Edit_Thatt.FloatValue=0.0051", "Edit_ThBG.FloatValue=0",
                "Edit_Uatt.FloatValue=0.0062",  "Edit_Ubg.FloatValue=0",        "CB_UseFixedElev.Checked=0"}),
         lines({"[Form_ElevationCorr]",
                "CB_Height.ItemIndex=0",
                "CB_K.ItemIndex=1",
                "CB_Press.ItemIndex=6",
                "CB_Radon.ItemIndex=5",
                "CB_TC.ItemIndex=4",
                "CB_Temp.ItemIndex=7",
                "CB_TH.ItemIndex=3",
                "CB_U.ItemIndex=2",
                "Edit_Baseline.FloatValue=121",
                "Edit_GEO.FloatValue=1.125",
                "Edit_Katt.FloatValue=0.0123",
                "Edit_KBg.FloatValue=1.25",
                "Edit_PCal.FloatValue=850",
                "Edit_TCal.FloatValue=-35",
                "Edit_TCatt.FloatValue=1",
                "Edit_Thatt.FloatValue=0.0001",
                "Edit_ThBG.FloatValue=3.75",
                "Edit_Uatt.FloatValue=0.5",
                "Edit_Ubg.FloatValue=-2.5",
                "CB_UseFixedElev.Checked=1"})},
        {"airborne corrections", onProject<TForm_AirborneCorr>(),
         [](TBaseForm& w) {
             // Each pick moves away from the starting choice: cosmic 2 to 1, height 1 to 2,
             // pressure 0 to 3 and temperature 1 to 0.
             pick(w, "CB_Cosmic", 1), pick(w, "CB_Height", 2), pick(w, "CB_Pressure", 3), pick(w, "CB_Temp", 0);
             pick(w, "Combo_FitMethod", 2);
             // Two of these boxes start ticked and one does not, so the three are turned round and
             // not simply switched on.
             tick(w, "CB_EquivH", false), tick(w, "CB_TagElevationOffScale", true),
                 tick(w, "CB_SubtractCarrierBG", false);
             tick(w, "Checkbox_AverageAux", true), tick(w, "CB_CosmicBG", true), tick(w, "CB_IncludeRadon", true);
             set<QSpinBox>(w, "Edit_PCal", 990), set<QSpinBox>(w, "Edit_TCal", -40),
                 set<QSpinBox>(w, "Edit_CosmicTime", 7);
             // The fixed elevation takes a negative value, and -12 is written as it is.
             set<QSpinBox>(w, "Edit_ElevBase", 250), set<QSpinBox>(w, "Edit_ElevFixed", -12);
         },
         lines({"[Form_AirborneCorr]", "CB_Cosmic.ItemIndex=2", "CB_Height.ItemIndex=1", "CB_EquivH.Checked=1",
                "Edit_PCal.Value=1000", "Edit_TCal.Value=20", "CB_TagElevationOffScale.Checked=0",
                "CB_Pressure.ItemIndex=0", "CB_Temp.ItemIndex=1", "Edit_CosmicTime.Value=30",
                "CB_SubtractCarrierBG.Checked=1", "Checkbox_AverageAux.Checked=0", "CB_CosmicBG.Checked=0",
                "CB_IncludeRadon.Checked=0", "Opendialog_NSS.InitialDir=", "Edit_ElevBase.Value=0",
                "Edit_ElevFixed.Value=0", "Combo_FitMethod.ItemIndex=-1"}),
         lines({"[Form_AirborneCorr]", "CB_Cosmic.ItemIndex=1", "CB_Height.ItemIndex=2", "CB_EquivH.Checked=0",
                "Edit_PCal.Value=990", "Edit_TCal.Value=-40", "CB_TagElevationOffScale.Checked=1",
                "CB_Pressure.ItemIndex=3", "CB_Temp.ItemIndex=0", "Edit_CosmicTime.Value=7",
                "CB_SubtractCarrierBG.Checked=0", "Checkbox_AverageAux.Checked=1", "CB_CosmicBG.Checked=1",
                "CB_IncludeRadon.Checked=1", "Opendialog_NSS.InitialDir=", "Edit_ElevBase.Value=250",
                "Edit_ElevFixed.Value=-12", "Combo_FitMethod.ItemIndex=2"})},
        {"radon finder", onProject<TForm_ARF>(),
         [](TBaseForm& w) {
             pick(w, "CB_Cosmic", 1), pick(w, "CB_Height", 2), pick(w, "CB_Pressure", 3), pick(w, "CB_Temp", 0);
             // Combo_X is set to the 0 it already has, so its line is the same in both texts; only
             // Combo_Y moves, from 0 to 1.
             pick(w, "Combo_X", 0), pick(w, "Combo_Y", 1);
             tick(w, "CB_EquivH", false), tick(w, "CB_SubtractCarrierBG", false), tick(w, "CB_UseFixedElev", true);
             tick(w, "CB_SUbtractWindowBV", true), tick(w, "CB_PlotAll", true);
             // The buttons of a group are found by the group's name with the button's number after
             // it. The file holds one key for each group: ticking RG_Method_1 gives
             // RG_Method.ItemIndex=1.
             tick(w, "RG_CosmicType_1", true), tick(w, "RG_Method_1", true);
             set<QSpinBox>(w, "Edit_CosmicTime", 9), set<QSpinBox>(w, "Edit_Pointsize", 3);
             // -150 is below the lowest value this edit takes and is written as -100; 1010 is in
             // range and stays.
             set<QSpinBox>(w, "Edit_PCal", 1010), set<QSpinBox>(w, "Edit_TCal", -150);
             // These are double spin boxes but keep whole numbers: 42.6 is written as 43 and -3.2
             // as -3.
             set<QDoubleSpinBox>(w, "Edit_zmax", 42.6), set<QDoubleSpinBox>(w, "Edit_Zmin", -3.2);
             set<QSpinBox>(w, "Edit_ElevFixed", 75);
             // Four different limits, each lower one below its upper one. In the first text both
             // lower-window limits are 200, which could not show a mix-up between them.
             set<QSpinBox>(w, "edit_LowerLLD", 1200), set<QSpinBox>(w, "edit_LowerULD", 1300);
             set<QSpinBox>(w, "edit_UpperLLD", 1600), set<QSpinBox>(w, "edit_UpperULD", 1900);
         },
         lines({"[Form_ARF]",
                "CB_Cosmic.ItemIndex=2",
                "CB_EquivH.Checked=1",
                "CB_Height.ItemIndex=1",
                "CB_Pressure.ItemIndex=0",
                "CB_Temp.ItemIndex=1",
                "CB_SubtractCarrierBG.Checked=1",
                "Combo_X.ItemIndex=0",
                "Combo_Y.ItemIndex=0",
                "Edit_CosmicTime.Value=30",
                "Edit_Pointsize.Value=1",
                "Edit_PCal.Value=1000",
                "Edit_TCal.Value=20",
                "Edit_zmax.Value=0",
                "Edit_Zmin.Value=-1000",
                "Edit_NSS.Text=no elevation database selected yet",
                "RG_CosmicType.ItemIndex=0",
                "Opendialog_NSS.InitialDir=",
                "CB_UseFixedElev.Checked=0",
                "Edit_ElevFixed.Value=0",
                "CB_SUbtractWindowBV.Checked=0",
                "edit_LowerLLD.Value=200",
                "edit_LowerULD.Value=200",
                "edit_UpperLLD.Value=1460",
                "edit_UpperULD.Value=1660",
                "RG_Method.ItemIndex=0",
                "CB_PlotAll.Checked=0"}),
         lines({"[Form_ARF]",
                "CB_Cosmic.ItemIndex=1",
                "CB_EquivH.Checked=0",
                "CB_Height.ItemIndex=2",
                "CB_Pressure.ItemIndex=3",
                "CB_Temp.ItemIndex=0",
                "CB_SubtractCarrierBG.Checked=0",
                "Combo_X.ItemIndex=0",
                "Combo_Y.ItemIndex=1",
                "Edit_CosmicTime.Value=9",
                "Edit_Pointsize.Value=3",
                "Edit_PCal.Value=1010",
                "Edit_TCal.Value=-100",
                "Edit_zmax.Value=43",
                "Edit_Zmin.Value=-3",
                "Edit_NSS.Text=no elevation database selected yet",
                "RG_CosmicType.ItemIndex=1",
                "Opendialog_NSS.InitialDir=",
                "CB_UseFixedElev.Checked=1",
                "Edit_ElevFixed.Value=75",
                "CB_SUbtractWindowBV.Checked=1",
                "edit_LowerLLD.Value=1200",
                "edit_LowerULD.Value=1300",
                "edit_UpperLLD.Value=1600",
                "edit_UpperULD.Value=1900",
                "RG_Method.ItemIndex=1",
                "CB_PlotAll.Checked=1"})},
        {"coordinate converter", onTable<TForm_Coordinate>(),
         [](TBaseForm& w) {
             pick(w, "CB_Depth", 1), pick(w, "CB_Distance", 2), pick(w, "CB_Lat", 3), pick(w, "CB_Long", 4);
             // The distance keeps its sign and two decimals. The restart value of 100 is too low
             // for its edit and ends as 500, which is also its starting value, so that line does
             // not change.
             set<QDoubleSpinBox>(w, "Edit_Distance", -2.75), set<QSpinBox>(w, "Edit_Restart", 100);
             tick(w, "CB_UseCableLengths", true);
         },
         lines({"[Form_Coordinate]", "CB_Depth.ItemIndex=-1", "CB_Distance.ItemIndex=-1", "CB_Lat.ItemIndex=-1",
                "CB_Long.ItemIndex=-1", "Edit_Distance.Value=0", "Edit_Restart.Value=500",
                "CB_UseCableLengths.Checked=0"}),
         lines({"[Form_Coordinate]", "CB_Depth.ItemIndex=1", "CB_Distance.ItemIndex=2", "CB_Lat.ItemIndex=3",
                "CB_Long.ItemIndex=4", "Edit_Distance.Value=-2.75", "Edit_Restart.Value=500",
                "CB_UseCableLengths.Checked=1"})},
        {"classic cosmic background", onRange<TForm_CosmicBG>(),
         [](TBaseForm& w) { tick(w, "CB_CosmicInSpectrum", false), pick(w, "CB_CosmicColumn", 3); },
         lines({"[Form_CosmicBG]", "CB_CosmicInSpectrum.Checked=1", "CB_CosmicColumn.ItemIndex=0"}),
         lines({"[Form_CosmicBG]", "CB_CosmicInSpectrum.Checked=0", "CB_CosmicColumn.ItemIndex=3"})},
        // The gain is the range's own at each binding.
        {"modelled cosmic background", onRange<TForm_CosmicBGmodel>(),
         [](TBaseForm& w) {
             // The keys for A1, C1 and the NNLS box are left alone here and must come out the same
             // in both texts.
             tick(w, "CB_CosmicInSpectrum", false), pick(w, "CB_CosmicColumn", 2);
             // 3.5 is written as 3. That is the top of the edit's range and not rounding, since
             // the same edit starts at 0.5 and so does keep a decimal.
             set<QDoubleSpinBox>(w, "Edit_power", 1.75), set<QDoubleSpinBox>(w, "Edit_BGscaler", 3.5);
         },
         lines({"[Form_CosmicBGmodel]", "CB_CosmicInSpectrum.Checked=1", "CB_CosmicColumn.ItemIndex=0",
                "Edit_A1.Value=1", "Edit_power.FloatValue=1.3", "Edit_BGscaler.FloatValue=0.5", "CB_UseNNLS.Checked=1",
                "Edit_C1.FloatValue=1.25"}),
         lines({"[Form_CosmicBGmodel]", "CB_CosmicInSpectrum.Checked=0", "CB_CosmicColumn.ItemIndex=2",
                "Edit_A1.Value=1", "Edit_power.FloatValue=1.75", "Edit_BGscaler.FloatValue=3", "CB_UseNNLS.Checked=1",
                "Edit_C1.FloatValue=1.25"})},
        {"borehole corrections", onTable<TForm_EnCorr>(),
         [](TBaseForm& w) {
             // None of the nine lists keeps its starting choice; K, Th and U, for example, go from
             // 1, 3 and 2 to 3, 1 and 0.
             pick(w, "CB_Casing", 4), pick(w, "CB_Diameter", 5), pick(w, "CB_MatrixD", 6), pick(w, "CB_ToolPos", 1);
             pick(w, "CB_FluidDensity", 7), pick(w, "CB_CasingType", 1), pick(w, "CB_K", 3), pick(w, "CB_Th", 1);
             pick(w, "CB_U", 0);
             tick(w, "CB_FixCasing", true), tick(w, "CB_fixDiameter", true), tick(w, "CB_FixMatrixD", true);
             tick(w, "CB_tag", true), tick(w, "CB_FixFluidDensity", true);
             // The casing and diameter keys end in floatValue and the other numbers in FloatValue.
             // The comparison is exact, so that difference in letter case is part of what is held
             // fixed.
             set<QDoubleSpinBox>(w, "Edit_fixedCasing", 12.5), set<QDoubleSpinBox>(w, "Edit_FixedDiameter", 110);
             set<QDoubleSpinBox>(w, "Edit_fixedMatrixD", 2.35), set<QDoubleSpinBox>(w, "Edit_FluidK", 0.25);
             // FluidU keeps two decimals, so -1.125 is written as -1.13.
             set<QDoubleSpinBox>(w, "Edit_FluidTh", 3.5), set<QDoubleSpinBox>(w, "Edit_FluidU", -1.125);
             set<QDoubleSpinBox>(w, "Edit_FixedFluidDensity", 1.1);
         },
         lines({"[Form_EnCorr]",
                "CB_Casing.ItemIndex=1",
                "CB_Diameter.ItemIndex=0",
                "CB_MatrixD.ItemIndex=2",
                "CB_ToolPos.ItemIndex=0",
                "CB_FluidDensity.ItemIndex=3",
                "CB_CasingType.ItemIndex=0",
                "CB_K.ItemIndex=1",
                "CB_Th.ItemIndex=3",
                "CB_U.ItemIndex=2",
                "CB_FixCasing.Checked=0",
                "CB_fixDiameter.Checked=0",
                "CB_FixMatrixD.Checked=0",
                "CB_tag.Checked=0",
                "CB_FixFluidDensity.Checked=0",
                "Edit_fixedCasing.floatValue=0",
                "Edit_FixedDiameter.floatValue=0",
                "Edit_fixedMatrixD.FloatValue=0",
                "Edit_FluidK.FloatValue=0",
                "Edit_FluidTh.FloatValue=0",
                "Edit_FluidU.FloatValue=0",
                "Edit_FixedFluidDensity.FloatValue=0"}),
         lines({"[Form_EnCorr]",
                "CB_Casing.ItemIndex=4",
                "CB_Diameter.ItemIndex=5",
                "CB_MatrixD.ItemIndex=6",
                "CB_ToolPos.ItemIndex=1",
                "CB_FluidDensity.ItemIndex=7",
                "CB_CasingType.ItemIndex=1",
                "CB_K.ItemIndex=3",
                "CB_Th.ItemIndex=1",
                "CB_U.ItemIndex=0",
                "CB_FixCasing.Checked=1",
                "CB_fixDiameter.Checked=1",
                "CB_FixMatrixD.Checked=1",
                "CB_tag.Checked=1",
                "CB_FixFluidDensity.Checked=1",
                "Edit_fixedCasing.floatValue=12.5",
                "Edit_FixedDiameter.floatValue=110",
                "Edit_fixedMatrixD.FloatValue=2.35",
                "Edit_FluidK.FloatValue=0.25",
                "Edit_FluidTh.FloatValue=3.5",
                "Edit_FluidU.FloatValue=-1.13",
                "Edit_FixedFluidDensity.FloatValue=1.1"})},
        {"re-stabilisation", onWholeProject<TForm_Stabsettings>(),
         [](TBaseForm& w) {
             // 1500 is above the edit's limit and is written as 1490; 12.5 keeps its decimal.
             set<QSpinBox>(w, "Edit_LLD", 1500), set<QDoubleSpinBox>(w, "Edit_Chi2", 12.5);
             set<QSpinBox>(w, "edit_minLifetime", 20), set<QSpinBox>(w, "Edit_stabCounts", 25000);
             tick(w, "cb_fullupdate", true), set<QSpinBox>(w, "Edit_Timegap", 60);
         },
         lines({"[Form_Stabsettings]", "Edit_LLD.Value=300", "Edit_Chi2.FloatValue=3", "edit_minLifetime.Value=1",
                "Edit_stabCounts.Value=10000", "cb_fullupdate.Checked=0", "Edit_Timegap.Value=10"}),
         lines({"[Form_Stabsettings]", "Edit_LLD.Value=1490", "Edit_Chi2.FloatValue=12.5", "edit_minLifetime.Value=20",
                "Edit_stabCounts.Value=25000", "cb_fullupdate.Checked=1", "Edit_Timegap.Value=60"})},
        // The window shows its picker, which keeps the settings; a name no folder lists is kept.
        {"standard-spectra database picker", onWholeProject<PickerWindow>(),
         [](TBaseForm& w) {
             // The tick is kept even while the box is hidden: the second text has Visible=0
             // together with Checked=1.
             tick(w, "CB_IncludeCs", true);
             // The name goes straight to the picker, because the keys are its own and not the
             // window's. The cast holds since this case's maker makes nothing but a PickerWindow.
             static_cast<PickerWindow&>(w).picker.setFileName("cs.nss");
         },
         lines({"[Form_SelectNSSDB]", "CB_IncludeCs.Visible=0", "CB_IncludeCs.Checked=0",
                "Edit_nssFilename.Text=Edit_nssFilename"}),
         lines({"[Form_SelectNSSDB]", "CB_IncludeCs.Visible=0", "CB_IncludeCs.Checked=1",
                "Edit_nssFilename.Text=cs.nss"}),
         [](TBaseForm& w, TIniFile& ini) { static_cast<PickerWindow&>(w).picker.saveIni(ini); }},
    };
}

// Works through three windows. The first gives the starting text and, after the change, the
// changed one; the second is made over the changed text and must write it back; the third is made
// over no file and must give the starting text again.
void WindowSettingsTest::expectKeysWrittenAndReadBack(const WindowCase& c) {
    SCOPED_TRACE(c.window);
    // The previous case ends with its last window's section still in the file, so a case has to
    // start by clearing it for the window to show its first settings.
    std::filesystem::remove(settingsFile());
    std::unique_ptr<TBaseForm> window = c.make(settings_, *gsf_, table_);
    // Taken before any control is touched, and kept for the comparison with the last window as
    // well.
    const std::string first = written(*window, c.save);
    EXPECT_EQ(first, c.first) << first;
    c.change(*window);
    // The same window saves twice. The second text must hold the section once, with the new
    // values, which written() makes sure of by starting from no file.
    const std::string changed = written(*window, c.save);
    EXPECT_EQ(changed, c.changed) << changed;

    // Made over the changed file, a window shows what was written and writes it again, a
    // folder no control shows included.
    std::string stored = changed;
    // Only an empty folder value matches, since the line end is part of the search. The path goes
    // in right after the equals sign: Opendialog_NSS.InitialDir= becomes
    // Opendialog_NSS.InitialDir=/surveys/nss. Cases without such a key go on with the changed text
    // as it is.
    if (const auto at = stored.find("InitialDir=\r\n"); at != std::string::npos)
        stored.insert(at + std::strlen("InitialDir="), "/surveys/nss");
    // Written again even when nothing was inserted, and closed at the end of the statement, before
    // the next window reads it.
    std::ofstream(settingsFile(), std::ios::binary) << stored;
    std::unique_ptr<TBaseForm> again = c.make(settings_, *gsf_, table_);
    // Compared with stored and not with the case's changed text, because stored may carry the
    // inserted folder.
    EXPECT_EQ(written(*again, c.save), stored);
    std::filesystem::remove(settingsFile());
    std::unique_ptr<TBaseForm> fresh = c.make(settings_, *gsf_, table_);
    // Were a change kept anywhere but in the file, such as in settings_, the project or the table,
    // this window would start from it and the text would differ from first.
    EXPECT_EQ(written(*fresh, c.save), first);
}

// All cases run in one fixture and share its project, table and settings. The checks do not stop
// the test, so one window's failure still lets the others run.
TEST_F(WindowSettingsTest, EachWindowWritesItsKeysAndReadsThemBack) {
    for (const WindowCase& c : windowCases()) expectKeysWrittenAndReadBack(c);
}

// ---- the spectrum processor

TEST_F(WindowSettingsTest, SpectrumProcessorWritesItsKeysAndReadsThemBack) {
    // Written out here because this window is bound through SetInfo, which none of the maker
    // templates calls.
    const WindowMaker make = [](TSettings& s, TGSF& gsf, TNPA&) {
        auto w = std::make_unique<TForm_SpectrumProcessor>(s);
        w->SetInfo(&gsf, 0, gsf.rows());
        return w;
    };
    // The cell must already hold an item, as item() gives null for an empty one. Rows and columns
    // count from 0 without the headings.
    const auto cell = [](TBaseForm& w, const char* grid, int row, int column, const char* text) {
        control<QTableWidget>(w, grid).item(row, column)->setText(text);
    };
    expectKeysWrittenAndReadBack(
        {"spectrum processor", make,
         [&](TBaseForm& w) {
             tick(w, "CB_PlotWhileProcessing", true), tick(w, "cb_UseSmooth", true);
             tick(w, "CB_InterpolateAuxData", false), tick(w, "CB_UseNNLS", true);
             // The smart-fit value of 20000 is above its limit and is written as 10000.
             set<QSpinBox>(w, "Edit_RunningAverage", 12), set<QSpinBox>(w, "Edit_SmartFit", 20000);
             set<QSpinBox>(w, "Edit_TraditionalSmooth", 3), pick(w, "CB_Smooth", 2);
             // A grid is stored a column to a line: the number in brackets is the column, and its
             // heading comes before the values of rows 0, 1 and 2. Setting rows 0 and 2 of column
             // 1 gives "Uncertainty (%)",4,,12.5, where the empty field is the untouched row 1.
             cell(w, "Grid_error", 0, 1, "4"), cell(w, "Grid_error", 2, 1, "12.5");
             // Row 1 of column 1 replaces 1660 in the LLD line, and row 2 of column 2 replaces
             // 2810 in the ULD line. Using a different row and column for each would show a grid
             // stored the wrong way round.
             cell(w, "Grid_WAW", 1, 1, "1650"), cell(w, "Grid_WAW", 2, 2, "2790");
         },
         lines({"[Form_SpectrumProcessor]", "CB_PlotWhileProcessing.Checked=0", "cb_UseSmooth.Checked=0",
                "Edit_RunningAverage.Value=5", "Edit_SmartFit.Value=1", "Edit_TraditionalSmooth.Value=1",
                "CB_Smooth.ItemIndex=0", "CB_InterpolateAuxData.Checked=1", "grid_error[1]=\"Uncertainty (%)\",,,",
                "grid_WAW[1]=\"LLD (keV)\",1370,1660,2410", "grid_WAW[2]=\"ULD (keV)\",1570,1860,2810"}),
         lines({"[Form_SpectrumProcessor]", "CB_PlotWhileProcessing.Checked=1", "cb_UseSmooth.Checked=1",
                "Edit_RunningAverage.Value=12", "Edit_SmartFit.Value=10000", "Edit_TraditionalSmooth.Value=3",
                "CB_Smooth.ItemIndex=2", "CB_InterpolateAuxData.Checked=0", "grid_error[1]=\"Uncertainty (%)\",4,,12.5",
                "grid_WAW[1]=\"LLD (keV)\",1370,1650,2410", "grid_WAW[2]=\"ULD (keV)\",1570,1860,2790"})});

    // Numbers are clamped into their edits' ranges; a column index outside the list leaves the
    // first column chosen.
    EXPECT_EQ(
        writtenOver(make, lines({"[Form_SpectrumProcessor]", "Edit_RunningAverage.Value=0", "Edit_SmartFit.Value=-4",
                                 "Edit_TraditionalSmooth.Value=101", "CB_Smooth.ItemIndex=99"})),
        lines({"[Form_SpectrumProcessor]", "CB_PlotWhileProcessing.Checked=0", "cb_UseSmooth.Checked=0",
               "Edit_RunningAverage.Value=1", "Edit_SmartFit.Value=1", "Edit_TraditionalSmooth.Value=100",
               "CB_Smooth.ItemIndex=0", "CB_InterpolateAuxData.Checked=1", "grid_error[1]=\"Uncertainty (%)\",,,",
               "grid_WAW[1]=\"LLD (keV)\",1370,1660,2410", "grid_WAW[2]=\"ULD (keV)\",1570,1860,2810"}));
}

// ---- the spectrum viewer

TEST_F(WindowSettingsTest, SpectrumViewerWritesItsKeysAndReadsThemBack) {
    // Bound through bindViewer, so the fit drivers have their project before the view is given the
    // same one.
    const WindowMaker make = [](TSettings& s, TGSF& gsf, TNPA&) {
        auto w = std::make_unique<TForm_SpectrumViewer>(s);
        test::bindViewer(*w, &gsf);
        return w;
    };
    expectKeysWrittenAndReadBack({"spectrum viewer", make,
                                  [](TBaseForm& w) {
                                      // 7 is the last y-axis choice, as the check further down
                                      // with 8 falls outside the list.
                                      tick(w, "CB_IncludeBG", true), pick(w, "CB_ScalingFactor", 0),
                                          pick(w, "CB_YmaxScale", 7);
                                  },
                                  lines({"[Form_SpectrumViewer]", "CB_IncludeBG.Checked=0",
                                         "CB_ScalingFactor.ItemIndex=2", "CB_YmaxScale.ItemIndex=0"}),
                                  lines({"[Form_SpectrumViewer]", "CB_IncludeBG.Checked=1",
                                         "CB_ScalingFactor.ItemIndex=0", "CB_YmaxScale.ItemIndex=7"})});

    // An index outside its list is none; no y-axis maximum brings back the first settings.
    EXPECT_EQ(writtenOver(make, lines({"[Form_SpectrumViewer]", "CB_IncludeBG.Checked=1",
                                       "CB_ScalingFactor.ItemIndex=4", "CB_YmaxScale.ItemIndex=1"})),
              lines({"[Form_SpectrumViewer]", "CB_IncludeBG.Checked=1", "CB_ScalingFactor.ItemIndex=-1",
                     "CB_YmaxScale.ItemIndex=1"}));
    // The bad y-axis index resets the whole section and not just its own key: the stored 1 for
    // CB_IncludeBG comes back as 0 and the stored scaling factor 1 as 2. In the check above, a bad
    // scaling factor affects only itself.
    EXPECT_EQ(writtenOver(make, lines({"[Form_SpectrumViewer]", "CB_IncludeBG.Checked=1",
                                       "CB_ScalingFactor.ItemIndex=1", "CB_YmaxScale.ItemIndex=8"})),
              lines({"[Form_SpectrumViewer]", "CB_IncludeBG.Checked=0", "CB_ScalingFactor.ItemIndex=2",
                     "CB_YmaxScale.ItemIndex=0"}));
}

// ---- the export dialog

TEST_F(WindowSettingsTest, ExportDialogWritesItsKeysAndReadsThemBack) {
    const WindowMaker make = [](TSettings& s, TGSF& gsf, TNPA&) {
        auto w = std::make_unique<TForm_Export>(s);
        w->setGSF(&gsf);
        return w;
    };
    // The folder shown is the project's, whatever was kept.
    const std::string folder = "AdvDirectoryEdit1.Text=" + extractFilePath(gsf_->fileName());
    // The folder line is the same in both texts, since it follows the project and no control
    // changes it here.
    expectKeysWrittenAndReadBack(
        {"export dialog", make,
         [](TBaseForm& w) {
             // The format is chosen through the button group, where button(3) is the button with
             // id 3 and gives the stored index 3.
             dynamic_cast<TForm_Export&>(w).RG_ExportSpectra->button(3)->setChecked(true);
             tick(w, "CB_InputData", false), tick(w, "CB_Spectra", false);
             // Neither of these two has a line in the expected text, so changing them shows that
             // they are not kept.
             tick(w, "CB_ExcludeTagged", true), set<QSpinBox>(w, "Edit_Sum", 7);
         },
         lines({"[Form_Export]", "RG_ExportSpectra.ItemIndex=0", folder.c_str(), "CB_InputData.Checked=1",
                "CB_ProcessedData.Checked=1", "CB_Spectra.Checked=1"}),
         lines({"[Form_Export]", "RG_ExportSpectra.ItemIndex=3", folder.c_str(), "CB_InputData.Checked=0",
                "CB_ProcessedData.Checked=1", "CB_Spectra.Checked=0"})});

    // The format is one of the five.
    for (const auto& [stored, kept] : {std::pair{"RG_ExportSpectra.ItemIndex=9", "RG_ExportSpectra.ItemIndex=4"},
                                       std::pair{"RG_ExportSpectra.ItemIndex=-2", "RG_ExportSpectra.ItemIndex=0"}})
        EXPECT_EQ(writtenOver(make, lines({"[Form_Export]", stored, "AdvDirectoryEdit1.Text=/elsewhere/"})),
                  lines({"[Form_Export]", kept, folder.c_str(), "CB_InputData.Checked=1", "CB_ProcessedData.Checked=1",
                         "CB_Spectra.Checked=1"}));
}

// ---- the calibration-file creator

TEST_F(WindowSettingsTest, CalibrationFileCreatorWritesItsKeysAndReadsThemBack) {
    // Binding to a null spectrum still counts as binding: this window writes its section, while
    // the one at the end of the test, for which setCalSpectrum is never called, does not.
    const WindowMaker make = [](TSettings& s, TGSF&, TNPA&) {
        auto w = std::make_unique<TForm_CreateNCf>(s);
        w->setCalSpectrum(nullptr);
        return w;
    };
    // The folder has to exist before a window reads it from the file, because a kept folder that
    // is gone is replaced by the program's.
    const std::string books = tmp_.file("books");
    std::filesystem::create_directories(books);
    const std::string first = "WorkbookFolder=" + getProgramFolder(), changed = "WorkbookFolder=" + books;
    expectKeysWrittenAndReadBack({"calibration-file creator", make,
                                  [&](TBaseForm& w) { dynamic_cast<TForm_CreateNCf&>(w).setWorkbookFolder(books); },
                                  lines({"[Form_CreateNCf]", first.c_str()}),
                                  lines({"[Form_CreateNCf]", changed.c_str()})});

    // A kept folder that is gone leaves the program's folder.
    EXPECT_EQ(writtenOver(make, lines({"[Form_CreateNCf]", "WorkbookFolder=/no/such/folder"})),
              lines({"[Form_CreateNCf]", first.c_str()}));

    // A creator never bound to a spectrum (the program's own, made at start) leaves the section
    // to the ones that were.
    std::ofstream(settingsFile(), std::ios::binary) << lines({"[Form_CreateNCf]", changed.c_str()});
    // Made after the file was filled, and deliberately without setCalSpectrum.
    TForm_CreateNCf unbound(settings_);
    // Saves directly and not through written(), which would remove the very file whose contents
    // have to survive this save.
    settings_.saveSettings([&](TIniFile& ini) { unbound.saveIni(ini); }, true);
    // The folder stored before the save is still there, so the unbound window neither cleared the
    // key nor put the program's folder in its place.
    EXPECT_EQ(TIniFile(settingsFile()).ReadString("Form_CreateNCf", "WorkbookFolder", ""), books);
}

// The section name of a file's text, its heading included.
std::string sectionOf(const std::string& text, const std::string& name) {
    // The brackets and the line end are part of the search, so a section whose name only begins
    // with the given one is not taken.
    const std::size_t at = text.find("[" + name + "]\r\n");
    if (at == std::string::npos) return {};
    // The next heading is a bracket at the start of a line. For the last section there is none,
    // and the rest of the text is taken.
    const std::size_t end = text.find("\r\n[", at);
    // The 2 keeps the line end before the next heading. If the section starts at 0 and the next
    // line end and bracket are found at 8, ten characters are returned, so the result can be
    // compared with what lines() builds.
    return text.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
}

// Binary for the same reason as in written(): sectionOf looks for CR LF. A file that cannot be
// opened gives an empty text.
std::string fileText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The reference borehole is kept in the program's settings file when the corrections ran, and a
// window made over it runs with it and writes it again.
TEST_F(WindowSettingsTest, BoreholeReferenceIsKeptInTheProgramFile) {
    TForm_EnCorr window(settings_);
    window.setNPA(&table_);
    // The reference values all differ from one another, so two keys exchanged in the program's
    // file would show.
    pick(window, "CB_refToolposition", 1);
    set<QDoubleSpinBox>(window, "edit_refDiameter", 90.5), set<QDoubleSpinBox>(window, "edit_refCasing", 5);
    set<QDoubleSpinBox>(window, "Edit_refMatrixD", 2.15), set<QDoubleSpinBox>(window, "edit_RefU", 2.5);
    set<QDoubleSpinBox>(window, "edit_RefK", 1.25), set<QDoubleSpinBox>(window, "edit_refTh", 8.75);
    set<QDoubleSpinBox>(window, "edit_RefFluidD", 1.05);
    // The reference is written by running the corrections; the test calls no save of its own
    // before it looks at the program's file.
    window.Btn_ProcessClick();
    const std::string reference =
        lines({"[Form_EnCorr]", "CB_refToolposition.ItemIndex=1", "edit_refDiameter.floatValue=90.5",
               "edit_refCasing.floatValue=5", "Edit_refMatrixD.floatValue=2.15", "edit_RefU.floatValue=2.5",
               "edit_RefK.floatValue=1.25", "edit_refTh.floatValue=8.75", "edit_RefFluidD.floatValue=1.05"});
    // Only the one section is compared, because the program's file can hold others.
    EXPECT_EQ(sectionOf(fileText(TSettings::programSettingsFileName()), "Form_EnCorr"), reference);
    // The project's file has a section of the same name for the ordinary keys, and the reference
    // must not appear there. The search is case-sensitive and matches names such as
    // edit_refDiameter and edit_refCasing.
    EXPECT_EQ(sectionOf(fileText(settingsFile()), "Form_EnCorr").find("edit_ref"), std::string::npos);

    // With the project's file gone, the values the second window shows can come only from the
    // program's file.
    std::filesystem::remove(settingsFile());
    TForm_EnCorr again(settings_);
    again.setNPA(&table_);
    // An exact comparison is sound here, as 90.5 has an exact binary form.
    EXPECT_EQ(control<QDoubleSpinBox>(again, "edit_refDiameter").value(), 90.5);
    // Removed after the window has read it, so the text found below must have been written anew
    // from the window's own values, not left from the first run.
    std::filesystem::remove(TSettings::programSettingsFileName());
    again.Btn_ProcessClick();
    EXPECT_EQ(sectionOf(fileText(TSettings::programSettingsFileName()), "Form_EnCorr"), reference);
}

}  // namespace
}  // namespace velkor

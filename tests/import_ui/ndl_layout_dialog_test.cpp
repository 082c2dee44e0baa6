// The project data layout dialog offscreen: the grid shows the kinds, ticks and drags change the
// headers, and a layout stored under a name comes back.

#include "import/ui/ndl_layout_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "import/ndl_tools_v2.h"
#include "import/ui/import_windows.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/base/support/temp_folder.h"
#include "tests/import/support/ndl_stream_generator.h"

namespace velkor {
namespace {

// Tests the layout dialog with kinds taken from a small generated survey, which SetUp writes to a
// file and lets TNDL_ToolsV2 list into the shared member. A test hands these kinds to the dialog
// with setObjectData before it reads the grid, where column 1 holds the sensor type and column 4
// the tick. Row order and ticks make up a layout, stored by name in an ini file inside the test's
// own folder.
class NdlLayoutDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made.
        test::qtApp();
        const auto bytes = test::generateNdlSurvey({.spectra = 3});
        const std::string file = folder.write("s.ndl", std::string(bytes.begin(), bytes.end()));
        TNDL_ToolsV2 tools;
        tools.listAndSortNDL({file}, folder.file("t"), kinds, nullptr);
    }
    std::string templates() const { return folder.file("NDL templates.ini"); }
    // Finds the row by its text, as its position depends on the sorting; -1 means that no row has
    // that type.
    static int rowOf(const TForm_ndlObjectViewer& d, const QString& type) {
        for (int r = 0; r < d.grid1().rowCount(); ++r)
            if (d.grid1().item(r, 1)->text() == type) return r;
        return -1;
    }

    ScopedScriptedUi ui_;
    TSettings settings_;
    test::TempFolder folder;
    NdlKindList kinds;
};

TEST_F(NdlLayoutDialog, ShowsEveryKindAndItsFields) {
    TForm_ndlObjectViewer d(settings_, nullptr, templates());
    d.setObjectData(kinds);
    EXPECT_EQ(d.windowTitle(), "Project data layout");
    ASSERT_EQ(d.grid1().rowCount(), static_cast<int>(kinds.size()));
    EXPECT_EQ(d.grid1().horizontalHeaderItem(1)->text(), "Sensor type");
    const int gps = rowOf(d, "Generic GPS position data");
    ASSERT_GE(gps, 0);
    EXPECT_EQ(d.grid1().item(gps, 2)->text(), "GPS");
    EXPECT_EQ(d.grid1().item(gps, 4)->checkState(), Qt::Checked);
    EXPECT_FALSE(d.grid1().item(gps, 1)->flags() & Qt::ItemIsEditable);
    // Moving the current cell is enough to fill the memo; no click is sent.
    d.grid1().setCurrentCell(gps, 1);
    EXPECT_TRUE(d.Memo1().toPlainText().startsWith("X\n"));
    EXPECT_EQ(d.CB_Templates().count(), 1);
    EXPECT_EQ(d.CB_Templates().currentText(), "Default");
}

TEST_F(NdlLayoutDialog, UntickAndDragThenStoreAndRecall) {
    {
        // This dialog ends with the block, so the second one can get the layout from the ini file
        // alone.
        TForm_ndlObjectViewer d(settings_, nullptr, templates());
        d.setObjectData(kinds);
        const int gps = rowOf(d, "Generic GPS position data");
        d.grid1().item(gps, 4)->setCheckState(Qt::Unchecked);
        for (const std::string& h : d.getGSFheaders()) EXPECT_EQ(h.find("_GPS"), std::string::npos) << h;
        // moveSection changes just the visual order of the header, while item() counts logical
        // rows. Finding the GPS row at 0 therefore shows that the dialog has moved the row's
        // content, tick included.
        d.grid1().verticalHeader()->moveSection(gps, 0);  // the user drags the row to the top
        EXPECT_EQ(d.grid1().item(0, 1)->text(), "Generic GPS position data");
        EXPECT_EQ(d.grid1().item(0, 4)->checkState(), Qt::Unchecked);

        // The answer must be queued before the click that asks for the name. "default" adds no
        // entry beside "Default", whatever the case of its letters.
        ui_->inputs.push_back(std::string("default"));
        d.Btn_StoreLayout().click();
        EXPECT_EQ(d.CB_Templates().count(), 1);
        ui_->inputs.push_back(std::string("Flight A"));
        d.Btn_StoreLayout().click();
        EXPECT_EQ(d.CB_Templates().count(), 2);
        EXPECT_EQ(d.CB_Templates().currentText(), "Flight A");
    }
    // The section is the layout's name and the key the sensor type; an unticked kind is stored as
    // -1. The fallback 0 would show a missing entry.
    EXPECT_EQ(TIniFile(templates()).ReadInteger("Flight A", "Generic GPS position data", 0), -1);

    TForm_ndlObjectViewer again(settings_, nullptr, templates());
    again.setObjectData(kinds);
    EXPECT_EQ(again.CB_Templates().currentText(), "Default");
    again.CB_Templates().setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test sends it.
    emit again.CB_Templates().activated(1);
    EXPECT_EQ(again.grid1().item(0, 1)->text(), "Generic GPS position data");
    EXPECT_EQ(again.grid1().item(0, 4)->checkState(), Qt::Unchecked);
    again.Btn_DeleteLayout().click();
    EXPECT_EQ(again.CB_Templates().count(), 1);
}

TEST_F(NdlLayoutDialog, CarriesTheInstanceNameOfItsClass) {
    TForm_ndlObjectViewer d(settings_);
    EXPECT_EQ(d.objectName(), "Form_ndlObjectViewer");
}

TEST_F(NdlLayoutDialog, OkAndCancelEndTheModalRun) {
    TForm_ndlObjectViewer d(settings_, nullptr, templates());
    d.setObjectData(kinds);
    // showModal blocks, so the click is queued first and fires inside its event loop. The second
    // run on the same dialog shows that the earlier mrCancel does not stick.
    QTimer::singleShot(0, &d, [&] { d.AdvGlowButton1().click(); });
    EXPECT_EQ(d.showModal(), TBaseForm::mrCancel);
    QTimer::singleShot(0, &d, [&] { d.Btn_Close().click(); });
    EXPECT_EQ(d.showModal(), TBaseForm::mrOk);
}

}  // namespace
}  // namespace velkor

// A settings table bound to a window's controls: ranges and defaults given to the controls,
// values taken from them, a list index outside the list choosing nothing, a radio group by its
// buttons' ids, settings no control shows (a text, a number, a flag under another property of a
// shown control) kept across load and save, and the refusals naming a
// missing control or one that cannot show its setting.

#include "forms/ui/setting_controls.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>
#include <tuple>

#include "base/error.h"
#include "base/ini_file.h"
#include "platform/support/qt_test_support.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

struct Kept {
    int column = 1;
    int method = 2;
    bool fixed = true;
    int TCal = 20;
    double attenuation = 0.0068;
    std::string folder = "/start";
    double c1 = 0.005;
    bool visible = false;
};

const SettingTable<Kept>& table() {
    using S = Kept;
    static const SettingTable<S> t{
        item<S, &S::column>("CB_Height", "height column"),
        item<S, &S::method>("RG_Method", "method"),
        checked<S, &S::fixed>("CB_Fixed", "fixed elevation"),
        whole<S, &S::TCal>("Edit_TCal", -100, 100, "calibration temperature"),
        number<S, &S::attenuation>("Edit_Katt", "FloatValue", 0.0001, 1.0, 4, "attenuation"),
        text<S, &S::folder>("Opendialog_NSS", "InitialDir", "database folder", false),
        number<S, &S::c1>("Edit_C1", "FloatValue", 0, 0, 0, "resolution term").keptOnly(),
        flag<S, &S::visible>("CB_Fixed", "Visible", "the box is shown").keptOnly(),
    };
    return t;
}

// The window's controls, made bare.
struct Window {
    Window() {
        form.setObjectName("Form_Test");
        for (QObject* c : std::initializer_list<QObject*>{list, fixed, tcal, katt}) c->setParent(&form);
        list->addItems({"a", "b", "c"});
        group->setObjectName("RG_Method");
        for (int i = 0; i < 3; ++i) group->addButton(new QRadioButton(&form), i);
    }
    QWidget form;
    QComboBox* list = namedControl<QComboBox>("CB_Height");
    QCheckBox* fixed = namedControl<QCheckBox>("CB_Fixed");
    QSpinBox* tcal = namedControl<QSpinBox>("Edit_TCal");
    QDoubleSpinBox* katt = namedControl<QDoubleSpinBox>("Edit_Katt");
    QButtonGroup* group = new QButtonGroup(&form);
};

TEST(SettingControlsTest, BindsRangesAndDefaultsAndKeepsTheControlsValues) {
    test::qtApp();
    test::TempFolder tmp;
    Window w;
    SettingControls<Kept> controls(w.form, table());
    EXPECT_EQ(w.tcal->minimum(), -100);
    EXPECT_EQ(w.tcal->maximum(), 100);
    EXPECT_EQ(w.katt->decimals(), 4);
    EXPECT_EQ(w.katt->value(), 0.0068);
    EXPECT_EQ(w.list->currentIndex(), 1);
    EXPECT_EQ(w.group->checkedId(), 2);
    EXPECT_TRUE(w.fixed->isChecked());

    w.tcal->setValue(-150);
    w.group->button(0)->setChecked(true);
    w.fixed->setChecked(false);
    const Kept shown = controls.values();
    EXPECT_EQ(shown.TCal, -100);
    EXPECT_EQ(shown.method, 0);
    EXPECT_FALSE(shown.fixed);
    EXPECT_EQ(shown.folder, "/start");

    tmp.write("a.ini",
              "[Form]\r\nCB_Height.ItemIndex=7\r\nEdit_Katt.FloatValue=0.5\r\n"
              "Opendialog_NSS.InitialDir=/surveys\r\nEdit_C1.FloatValue=1.25\r\nCB_Fixed.Visible=1\r\n");
    {
        TIniFile ini(tmp.file("a.ini"));
        controls.load(ini, "Form");
    }
    EXPECT_EQ(w.list->currentIndex(), -1);  // outside the list
    EXPECT_EQ(w.katt->value(), 0.5);
    EXPECT_EQ(w.tcal->value(), -100);  // no key: as it was
    EXPECT_EQ(controls.values().folder, "/surveys");
    EXPECT_EQ(controls.values().c1, 1.25);
    EXPECT_TRUE(controls.values().visible);
    EXPECT_FALSE(w.fixed->isChecked());  // the box's own value is another setting
    {
        TIniFile ini(tmp.file("b.ini"));
        controls.save(ini, "Form");
    }
    EXPECT_EQ(tmp.read("b.ini"),
              "[Form]\r\nCB_Height.ItemIndex=-1\r\nRG_Method.ItemIndex=0\r\nCB_Fixed.Checked=0\r\n"
              "Edit_TCal.Value=-100\r\nEdit_Katt.FloatValue=0.5\r\nOpendialog_NSS.InitialDir=/surveys\r\n"
              "Edit_C1.FloatValue=1.25\r\nCB_Fixed.Visible=1\r\n");
}

TEST(SettingControlsTest, RefusesAMissingControlAndOneThatCannotShowItsSetting) {
    test::qtApp();
    const struct {
        void (*spoil)(Window&);
        const char* message;
    } cases[] = {
        {[](Window& w) { w.fixed->setObjectName("gone"); }, "No control \"CB_Fixed\" shows a setting of Form_Test"},
        {[](Window& w) {
             w.tcal->setObjectName("gone");
             namedControl<QLineEdit>("Edit_TCal")->setParent(&w.form);
         },
         "The control \"Edit_TCal\" cannot show a whole number"},
    };
    for (const auto& c : cases) {
        Window w;
        c.spoil(w);
        try {
            SettingControls<Kept> controls(w.form, table());
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A list of the data's columns keeps the column it shows when the file names one it does not
// hold; a list without that rule shows none.
TEST(SettingControlsTest, AListThatKeepsWhatItShowsOutsideTheList) {
    test::qtApp();
    test::TempFolder tmp;
    struct Columns {
        int guideline = 0, height = 0;
    };
    using S = Columns;
    static const SettingTable<S> t{
        item<S, &S::guideline>("CB_Guideline", "guideline column").keepsShownOutsideList(),
        item<S, &S::height>("CB_Height", "height column"),
    };
    QWidget form;
    QComboBox* guideline = namedControl<QComboBox>("CB_Guideline");
    QComboBox* height = namedControl<QComboBox>("CB_Height");
    for (QComboBox* list : {guideline, height}) {
        list->setParent(&form);
        list->addItems({"a", "b", "c"});
    }
    SettingControls<S> controls(form, t);
    for (const auto& [stored, shown, heightShown] :
         {std::tuple{"2", 2, 2}, std::tuple{"3", 1, -1}, std::tuple{"-1", 1, -1}}) {
        guideline->setCurrentIndex(1);
        tmp.write("a.ini", std::string("[Form]\r\nCB_Guideline.ItemIndex=") + stored +
                               "\r\nCB_Height.ItemIndex=" + stored + "\r\n");
        TIniFile ini(tmp.file("a.ini"));
        controls.load(ini, "Form");
        EXPECT_EQ(guideline->currentIndex(), shown) << stored;
        EXPECT_EQ(height->currentIndex(), heightShown) << stored;
    }
}

}  // namespace
}  // namespace velkor

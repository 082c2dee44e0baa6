// A settings table bound to a window's controls: ranges and defaults given to the controls,
// values taken from them, a list index outside the list choosing nothing, a radio group by its
// buttons' ids, settings no control shows (a text, a number, a flag under another property of a
// shown control) kept across load and save, a text in a label or a path edit, a list that keeps
// its choice for an index it does not hold, and the refusals naming a missing control or one that
// cannot show its setting.

#include "forms/ui/setting_controls.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include "base/error.h"
#include "base/ini_file.h"
#include "platform/path_edit.h"
#include "platform/support/qt_test_support.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

// The defaults are also what the controls show before anything is loaded. Most differ from a bare
// control's own state, so a setting that was not bound shows up in the checks.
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

// The table is a local static, built on the first call and alive until the program ends, so every
// test can bind to the same one.
const SettingTable<Kept>& table() {
    using S = Kept;
    // Row order is the order in which keys are saved. The attenuation needs its 4 decimals: a spin
    // box rounds to its decimals, so 0.0068 would become 0.01 with two. CB_Fixed appears twice
    // under different properties, which makes two separate settings. Rows marked keptOnly are held
    // without being shown in a control.
    static const SettingTable<S> t{
        item<S, &S::column>("CB_Height", "height column"),
        item<S, &S::method>("RG_Method", "method"),
        checked<S, &S::fixed>("CB_Fixed", "fixed elevation"),
        whole<S, &S::TCal>("Edit_TCal", -100, 100, "calibration temperature"),
        number<S, &S::attenuation>("Edit_Katt", "FloatValue", 0.0001, 1.0, 4, "attenuation"),
        text<S, &S::folder>("Opendialog_NSS", "InitialDir", "database folder").keptOnly(),
        number<S, &S::c1>("Edit_C1", "FloatValue", 0, 0, 0, "resolution term").keptOnly(),
        flag<S, &S::visible>("CB_Fixed", "Visible", "the box is shown").keptOnly(),
    };
    return t;
}

// The window's controls, made bare.
struct Window {
    Window() {
        form.setObjectName("Form_Test");
        // The controls are made without a parent. Giving them to the form lets them be found below
        // it by name and lets the form delete them.
        for (QObject* c : std::initializer_list<QObject*>{list, fixed, tcal, katt}) c->setParent(&form);
        list->addItems({"a", "b", "c"});
        group->setObjectName("RG_Method");
        // The ids are given explicitly as 0 to 2, because they are what the setting stores.
        // Without them Qt would assign negative ids of its own.
        for (int i = 0; i < 3; ++i) group->addButton(new QRadioButton(&form), i);
    }
    // The form must stay the first member: members are initialised in the order they are declared,
    // and the group below takes its address as parent.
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
    // Construction alone sets ranges and defaults; the checks that follow run before any load().
    SettingControls<Kept> controls(w.form, table());
    EXPECT_EQ(w.tcal->minimum(), -100);
    EXPECT_EQ(w.tcal->maximum(), 100);
    EXPECT_EQ(w.katt->decimals(), 4);
    EXPECT_EQ(w.katt->value(), 0.0068);
    EXPECT_EQ(w.list->currentIndex(), 1);
    EXPECT_EQ(w.group->checkedId(), 2);
    EXPECT_TRUE(w.fixed->isChecked());

    // The spin box clamps -150 to its lower limit, so values() below returns -100.
    w.tcal->setValue(-150);
    // The group is exclusive, so checking button 0 also unchecks button 2, the default.
    w.group->button(0)->setChecked(true);
    w.fixed->setChecked(false);
    const Kept shown = controls.values();
    EXPECT_EQ(shown.TCal, -100);
    EXPECT_EQ(shown.method, 0);
    EXPECT_FALSE(shown.fixed);
    // No control shows the folder, so values() returns the held default until a file supplies
    // another.
    EXPECT_EQ(shown.folder, "/start");

    // The file has no key for the method, the temperature or CB_Fixed.Checked, so these must keep
    // what was set by hand above. Index 7 lies outside the three entries.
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
    // Every row is written, the kept ones included. The list saves -1, what it now shows, and not
    // the 7 that was read.
    EXPECT_EQ(tmp.read("b.ini"),
              "[Form]\r\nCB_Height.ItemIndex=-1\r\nRG_Method.ItemIndex=0\r\nCB_Fixed.Checked=0\r\n"
              "Edit_TCal.Value=-100\r\nEdit_Katt.FloatValue=0.5\r\nOpendialog_NSS.InitialDir=/surveys\r\n"
              "Edit_C1.FloatValue=1.25\r\nCB_Fixed.Visible=1\r\n");
}

struct Labelled {
    int column = 0;
    std::string name = "<none>";
    std::string path = "/p";
    double zmin = 1.5;
};

TEST(SettingControlsTest, TextsInALabelOrAPathEditAndAListThatKeepsItsChoiceForAnIndexItHasNot) {
    test::qtApp();
    test::TempFolder tmp;
    using S = Labelled;
    // The last row has the range 0 to 0 and 2 decimals but no control to apply them, so a value
    // outside both must pass through unchanged.
    static const SettingTable<S> t{
        item<S, &S::column>("CB_X", "column").ignoringUnlisted(),
        text<S, &S::name>("Label_Name", "Caption", "name shown"),
        text<S, &S::path>("Edit_Path", "Text", "path"),
        number<S, &S::zmin>("Edit_zMin", "floatValue", 0, 0, 2, "kept as held, no control").keptOnly(),
    };
    QWidget form;
    auto* list = namedControl<QComboBox>("CB_X");
    list->setParent(&form);
    list->addItems({"a", "b", "c"});
    auto* label = namedControl<QLabel>("Label_Name");
    label->setParent(&form);
    auto* path = new PathEdit(PathEdit::Kind::Folder, &form);
    path->setObjectName("Edit_Path");
    SettingControls<S> controls(form, t);
    EXPECT_EQ(label->text(), "<none>");
    EXPECT_EQ(path->text(), "/p");
    EXPECT_EQ(list->currentIndex(), 0);

    // Each call writes a.ini afresh, so a key left out of the text is really absent and its
    // setting stays as it was.
    const auto loaded = [&](const std::string& text) {
        tmp.write("a.ini", "[F]\r\n" + text);
        TIniFile ini(tmp.file("a.ini"));
        controls.load(ini, "F");
    };
    // -2.345 is below the row's range and has three decimals; it must come back exactly, both from
    // values() and in the saved file. Index 7 leaves entry 0 chosen.
    loaded("CB_X.ItemIndex=7\r\nLabel_Name.Caption=t\r\nEdit_Path.Text=/q\r\nEdit_zMin.floatValue=-2.345\r\n");
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(label->text(), "t");
    EXPECT_EQ(path->text(), "/q");
    EXPECT_EQ(controls.values().zmin, -2.345);
    {
        TIniFile ini(tmp.file("b.ini"));
        controls.save(ini, "F");
    }
    EXPECT_EQ(tmp.read("b.ini"),
              "[F]\r\nCB_X.ItemIndex=0\r\nLabel_Name.Caption=t\r\nEdit_Path.Text=/q\r\n"
              "Edit_zMin.floatValue=-2.345\r\n");
    // An index of -1 counts as unlisted too and does not clear the list.
    loaded("CB_X.ItemIndex=-1\r\n");
    EXPECT_EQ(list->currentIndex(), 0);
    // A listed index is still taken, so the row ignores only what the list does not hold.
    loaded("CB_X.ItemIndex=2\r\n");
    EXPECT_EQ(list->currentIndex(), 2);
}

TEST(SettingControlsTest, RefusesAMissingControlAndOneThatCannotShowItsSetting) {
    test::qtApp();
    const struct {
        void (*spoil)(Window&);
        const char* message;
    } cases[] = {
        {[](Window& w) { w.fixed->setObjectName("gone"); }, "No control \"CB_Fixed\" shows a setting of Form_Test"},
        {[](Window& w) {
             // The real spin box gives up its name to a line edit. The lookup then finds a
             // control, but of a class that cannot hold a whole number, which has its own message.
             w.tcal->setObjectName("gone");
             namedControl<QLineEdit>("Edit_TCal")->setParent(&w.form);
         },
         "The control \"Edit_TCal\" cannot show a whole number"},
    };
    for (const auto& c : cases) {
        // Spoiling changes the controls for good, so each case needs a fresh window.
        Window w;
        c.spoil(w);
        try {
            SettingControls<Kept> controls(w.form, table());
            // Reached only if the constructor accepts the spoiled window. The refusal has to come
            // while binding, before any setting is read or written.
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace velkor

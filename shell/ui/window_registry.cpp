/*
 * Builds the program's start-up windows in one fixed order and keeps guarded pointers to them. The
 * window list is expanded by macro twice: into a table of instance names, checked against the
 * creation order at compile time, and into the calls that make the windows. Each window passes
 * through add(), which names it, logs it and notes whether the registry has to delete it. The main
 * window comes from the caller and is registered first; the destructor leaves it alone.
 */
#include "shell/ui/window_registry.h"

#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "import/ui/calibration_info_dialog.h"
#include "import/ui/gre_import_dialogs.h"
#include "import/ui/import_aux_data_form.h"
#include "import/ui/import_generic_spectra.h"
#include "import/ui/kdaq_json_import_dialog.h"
#include "import/ui/las_import_dialog.h"
#include "import/ui/ndl_import_dialog.h"
#include "import/ui/ndl_layout_dialog.h"
#include "import/ui/sdf_import_dialog.h"
#include "import/ui/seg2_import_dialog.h"
#include "import/ui/terratec_import_dialog.h"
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
#include "shell/startup_windows.h"
#include "shell/ui/data_graph.h"
#include "shell/ui/export_template_form.h"
#include "shell/ui/histogram_view.h"
#include "shell/ui/insert_column_dialog.h"
#include "shell/ui/main_window.h"
#include "shell/ui/npa_view_window.h"
#include "shell/ui/settings_dialog.h"
#include "shell/ui/shell_windows.h"
#include "shell/ui/web_help_window.h"

namespace velkor {
namespace {

constexpr std::string_view kInstanceNames[] = {
#define VELKOR_STARTUP_NAME(Type, Class, name) #name,
    VELKOR_STARTUP_WINDOWS(VELKOR_STARTUP_NAME)
#undef VELKOR_STARTUP_NAME
};

// The set follows the documented creation order: the class names without their "T", the one
// exception written as instanceName() writes it.
constexpr bool followsTheCreationOrder() {
    // kStartupWindowClasses has one entry more than this table, the main window in front, so name
    // i belongs to class i + 1.
    if (std::size(kInstanceNames) + 1 != kStartupWindowClasses.size()) return false;
    for (std::size_t i = 0; i < std::size(kInstanceNames); ++i) {
        const std::string_view className = kStartupWindowClasses[i + 1];
        // Cutting the "T" from "TForm_webHelp" would give "Form_webHelp", but the instance name
        // starts with a small "f", hence the separate case.
        const std::string_view expected = className == "TForm_webHelp" ? "form_webHelp" : className.substr(1);
        if (kInstanceNames[i] != expected) return false;
    }
    return true;
}
// A window added, removed or moved in only one of the two lists stops the build here.
static_assert(followsTheCreationOrder());

// The program's window of that class, with the program's settings and no owner.
template <class Class>
std::unique_ptr<Class> makeProgramWindow(TSettings& settings) {
    // The constructors differ between the classes, so the fullest form is tried first: settings
    // and parent, then settings alone, then no arguments.
    if constexpr (std::is_constructible_v<Class, TSettings&, QWidget*>)
        return std::make_unique<Class>(settings, nullptr);
    else if constexpr (std::is_constructible_v<Class, TSettings&>) return std::make_unique<Class>(settings);
    else return std::make_unique<Class>();
}

// Some window types are not widgets themselves but hold one; naming and tracking then act on the
// object that widget() returns.
template <class Type>
QWidget& widgetOf(Type& window) {
    if constexpr (std::is_base_of_v<QWidget, Type>) return window;
    else return *window.widget();
}

}  // namespace

// A QPointer turns null when its window is destroyed elsewhere, for example together with the
// window it was docked into, so nothing is deleted twice.
WindowRegistry::~WindowRegistry() {
    // Latest first, as the windows were made.
    for (auto window = owned_.rbegin(); window != owned_.rend(); ++window)
        if (*window) delete window->data();
}

void WindowRegistry::add(QWidget& widget, const char* name, bool owned) {
    widget.setObjectName(QString::fromLatin1(name));
    widgets_.emplace_back(&widget);
    if (owned) owned_.emplace_back(&widget);
    creationLog_.emplace_back(name);
}

template <class Type, class Class>
void WindowRegistry::create(Type*& slot, const std::function<std::unique_ptr<Type>()>& maker, const char* name,
                            TSettings& settings) {
    // A maker given for this slot takes the place of the default construction; an empty
    // std::function falls through to Class.
    std::unique_ptr<Type> made;
    if (maker) made = maker();
    else made = makeProgramWindow<Class>(settings);
    if (!made) throw Error(std::string("No window ") + name + " was made");
    // The unique_ptr still owns the window while add() runs, so an exception there frees it. The
    // slot is filled last and so never points to an unregistered window.
    add(widgetOf(*made), name, true);
    slot = made.release();
}

void WindowRegistry::createStartupWindows(TForm_Main& main, TSettings& settings, const StartupWindowMakers& makers) {
    // Form_Main also marks the set as built. It is set before the other windows are made, so a
    // second call is refused even when the first one stopped half way with an exception.
    if (windows_.Form_Main) throw Error("The start-up windows exist already");
    windows_.Form_Main = &main;
    add(main, "Form_Main", false);
// The third field of each list entry serves as the member of windows_, as the member of makers
// and, turned into text, as the instance name.
#define VELKOR_CREATE_STARTUP_WINDOW(Type, Class, name) \
    create<Type, Class>(windows_.name, makers.name, #name, settings);
    VELKOR_STARTUP_WINDOWS(VELKOR_CREATE_STARTUP_WINDOW)
#undef VELKOR_CREATE_STARTUP_WINDOW
}

std::vector<QWidget*> WindowRegistry::widgets() const {
    std::vector<QWidget*> alive;
    for (const QPointer<QWidget>& window : widgets_)
        if (window) alive.push_back(window.data());
    return alive;
}

}  // namespace velkor

/*
 * Fills the empty entries of a set of window makers with functions that build the program's own
 * windows, leaving entries already given as they are.
 */
#include "shell/ui/command_windows.h"

#include "import/ui/import_aux_data_form.h"
#include "processing/ui/bg_editor.h"
#include "processing/ui/cosmic_bg_classic.h"
#include "processing/ui/cosmic_bg_model.h"
#include "processing/ui/create_ncf.h"
#include "processing/ui/edit_ncf.h"
#include "processing/ui/select_new_ncf.h"

namespace velkor {

OneUseWindowMakers programWindowMakers(TSettings& settings, OneUseWindowMakers given) {
// Each maker keeps a reference to the settings, so they must outlive the returned set.
#define VELKOR_PROGRAM_MAKER(Type, Class, name)                             \
    if (!given.name)                                                        \
        given.name = [&settings](QWidget* owner) -> std::unique_ptr<Type> { \
            return std::make_unique<Class>(settings, owner);                \
        };
    VELKOR_ONE_USE_WINDOWS(VELKOR_PROGRAM_MAKER)
#undef VELKOR_PROGRAM_MAKER
    return given;
}

}  // namespace velkor

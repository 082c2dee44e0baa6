#pragma once
// The windows the command handlers make for one use, each by a typed maker (the start-up windows
// are the registry's, shell/ui/window_registry.h). Tests put stand-ins in a maker's place.

#include <functional>
#include <memory>

class QWidget;

// Every window a command makes for one use:
// X(interface the commands use, class the program makes, maker's name).
#define VELKOR_ONE_USE_WINDOWS(X)                              \
    X(IBGeditor, TForm_BGeditor, Form_BGeditor)                \
    X(ISelectNewNCF, TForm_SelectNewNCF, Form_SelectNewNCF)    \
    X(IImportAuxData, TForm_ImportAuxData, Form_ImportAuxData) \
    X(IEditNCF, TForm_EditNCF, Form_EditNCF)                   \
    X(ICosmicBG, TForm_CosmicBG, Form_CosmicBG)                \
    X(ICosmicBG, TForm_CosmicBGmodel, Form_CosmicBGmodel)      \
    X(ICreateNCf, TForm_CreateNCf, Form_CreateNCf)

namespace velkor {

class TSettings;
#define VELKOR_DECLARE_ONE_USE_TYPE(Type, Class, name) class Type;
VELKOR_ONE_USE_WINDOWS(VELKOR_DECLARE_ONE_USE_TYPE)
#undef VELKOR_DECLARE_ONE_USE_TYPE

// Each makes a new window owned by the caller (its widget's parent is `owner`, when given).
struct OneUseWindowMakers {
#define VELKOR_ONE_USE_MAKER(Type, Class, name) std::function<std::unique_ptr<Type>(QWidget * owner)> name;
    VELKOR_ONE_USE_WINDOWS(VELKOR_ONE_USE_MAKER)
#undef VELKOR_ONE_USE_MAKER
};

// The program's makers, each of its own class with the program's settings, where `given` has
// none (tests give stand-ins).
OneUseWindowMakers programWindowMakers(TSettings& settings, OneUseWindowMakers given = {});

}  // namespace velkor

#pragma once
// The airborne radon finder, bound to the project and a record range.

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IARF : public IModalWindow {
public:
    virtual bool setGSF(TGSF* gsf, int index, int count) { return true; }
    virtual TStringList getMetaData() { return {}; }
};

}  // namespace velkor

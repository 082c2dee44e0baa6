#pragma once
// The airborne full-spectrum correction wizard, bound to the project and a record range.

#include <string>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IAirborneCorr : public IModalWindow {
public:
    virtual bool setGSF(TGSF* gsf, int index, int count) { return true; }
    virtual std::string getTableName() { return {}; }
    virtual TStringList getMetaData() { return {}; }
};

}  // namespace velkor

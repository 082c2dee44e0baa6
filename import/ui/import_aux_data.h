#pragma once
// The auxiliary-data wizard: merges chosen columns of a text file into the bound project and logs
// the import itself. Its modal result is OK once an import has run while it was open.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class IImportAuxData : public IModalWindow {
public:
    virtual void setGSF(TGSF* gsf) = 0;
};

}  // namespace velkor

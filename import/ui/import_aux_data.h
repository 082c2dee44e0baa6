#pragma once
// The auxiliary-data wizard: merges chosen columns of a text file into the bound project and logs
// the import itself, through the project's edits (a step on the project, whose end marks it and
// tells the views of the new columns). Its modal result is OK once an import has run while it was
// open.

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"

namespace velkor {

class ProjectEdits;

class IImportAuxData : public IModalWindow {
public:
    virtual void setGSF(const TGSF* gsf) = 0;
    // Where the merge's step on the project is begun (the program's document).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
};

}  // namespace velkor

#pragma once
// The changes of the open project's stored content that a window or a wizard's session may ask
// for. The program's project document (shell/project_document.h) is the one that makes them: each
// changes the project, sets its changed mark and sends the notice the views redraw on, so that a
// window which holds the project read-only cannot change it without the mark (closing then asks
// to save it) or without the views being told. One thread only (the user-interface thread).

#include <memory>
#include <string>

#include "core/project/gsf_project.h"

namespace velkor {

class ProjectEdits {
public:
    virtual ~ProjectEdits() = default;

    // The background spectra stored with the project: the generic one, the carrier's and the
    // cosmic one (per unit of cosmic value); a cleared one is all zeros.
    virtual void setBGSpectrum(const TEnergySpectrum& spectrum) = 0;
    virtual void clearBGSpectrum() = 0;
    virtual void setCarrierBG(const TEnergySpectrum& spectrum) = 0;
    virtual void ClearCarrierBG() = 0;
    virtual void setCosmicBG(const TEnergySpectrum& spectrum) = 0;
    virtual void ClearCosmicBG() = 0;

    // The table stored as a result table under the name (TGSF::addOutputEX): true for a new name;
    // a table stored under an existing name takes the place of the one it replaces, which every
    // view has let go of (its notice delivered) before it is freed. Raises velkor::Error for a
    // name the project refuses; the table is freed then and the project is unchanged.
    virtual bool storeResultTable(std::unique_ptr<TNPA> table, const std::string& name) = 0;
    // The output table's rows and columns replaced by those of `filled` (the output table stays
    // the same object, so the views that show it keep it).
    virtual void replaceOutputContent(TNPA&& filled) = 0;
    // A row appended to the output table.
    virtual void appendOutputRow(const TNPA_Row& row) = 0;
    // An entry of the project's log (TGSF::log), which is saved with the project.
    virtual void log(int eventID, const std::string& text) = 0;
};

}  // namespace velkor

#pragma once
// A spectrum viewer bound as the program binds it: its fit drivers to the project they fit into,
// then the view to the same project, which it holds read-only.

#include "core/project/gsf_project.h"
#include "processing/ui/spectrum_viewer.h"

namespace velkor::test {

inline void bindViewer(ISpectrumViewer& viewer, TGSF* gsf) {
    viewer.fitDrivers().setProject(gsf);
    viewer.SetGSF(gsf);
}

}  // namespace velkor::test

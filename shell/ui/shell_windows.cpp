/*
 * Builds the calibration-spectra dialog, which sets nothing but its caption.
 */
#include "shell/ui/shell_windows.h"

namespace velkor {

TForm_XPSS::TForm_XPSS(QWidget* owner) : QDialog(owner) { setWindowTitle("Calibration spectra"); }

}  // namespace velkor

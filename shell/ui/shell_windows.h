#pragma once
// The empty calibration-spectra window, one of the shell's start-up windows.

#include <QDialog>

namespace velkor {

// An empty window, caption "Calibration spectra", that nothing shows.
class TForm_XPSS : public QDialog {
public:
    explicit TForm_XPSS(QWidget* owner = nullptr);
};

}  // namespace velkor

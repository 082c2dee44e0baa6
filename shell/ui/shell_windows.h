#pragma once
// The shell's own start-up windows other than the main window, made by class name: the settings
// dialog, the data graph, the histogram, the export-template dialog, the table viewer, the
// append-column dialog, the help window and the empty calibration-spectra window. Those not built
// yet are stand-ins behind the interfaces the main window uses.

#include <QDialog>
#include <memory>
#include <string_view>

namespace velkor {

// An empty window, caption "Calibration spectra", that nothing shows.
class TForm_XPSS : public QDialog {
public:
    explicit TForm_XPSS(QWidget* owner = nullptr);
};

class TSettings;

// nullptr when the class is not one of the shell's start-up windows.
std::unique_ptr<QWidget> createShellWindow(std::string_view className, TSettings& settings);

}  // namespace velkor

#pragma once
// The start-up windows of the processing, calibration and correction dialogs, made by class name
// for the program's window registry.

#include <QWidget>
#include <memory>
#include <string_view>

namespace velkor {

class TSettings;

// The window of that class ("TForm_SpectrumViewer", ...), or nullptr when the class is not one of
// this subsystem's start-up windows. The windows keep their settings through the service.
std::unique_ptr<QWidget> createProcessingWindow(std::string_view className, TSettings& settings, QWidget* owner);

}  // namespace velkor

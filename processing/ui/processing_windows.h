#pragma once
// The processing, calibration and correction windows the commands make for one use, by class
// name (the start-up instances are the program's window registry's).

#include <QWidget>
#include <memory>
#include <string_view>

namespace velkor {

class TSettings;

// A new window of that class ("TForm_BGeditor", ...), or nullptr when the class is not one of
// this subsystem's windows. The windows keep their settings through the service.
std::unique_ptr<QWidget> createProcessingWindow(std::string_view className, TSettings& settings, QWidget* owner);

}  // namespace velkor

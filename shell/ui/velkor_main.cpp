// Velkor: the survey-processing program. The main window created here is a stand-in that only
// reaches the program settings until the real main window is built.

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

#include "platform/qt_ui_services.h"
#include "platform/velkor_application.h"
#include "shell/settings.h"
#include "shell/ui/settings_dialog.h"

int main(int argc, char** argv) {
    velkor::VelkorApplication app(argc, argv);
    QMainWindow mainWindow;
    mainWindow.setObjectName(QStringLiteral("Form_Main"));
    mainWindow.setWindowTitle(QStringLiteral("VELKOR"));
    mainWindow.resize(1024, 700);
    velkor::installQtUiServices(&mainWindow);

    velkor::TSettings settings;
    velkor::TSettingsDialog settingsDialog(settings, &mainWindow);
    velkor::runGuarded([&settings] { settings.applyProgramOptions(); });

    auto* units = new QLabel(QString::fromStdString(settings.getUnitsAsString()));
    mainWindow.statusBar()->addWidget(units);
    QMenu* file = mainWindow.menuBar()->addMenu(QStringLiteral("&File"));
    QObject::connect(file->addAction(QStringLiteral("Program settings...")), &QAction::triggered, &mainWindow,
                     [&settings, &settingsDialog, units] {
                         settingsDialog.showModal();
                         units->setText(QString::fromStdString(settings.getUnitsAsString()));
                     });
    file->addSeparator();
    QObject::connect(file->addAction(QStringLiteral("E&xit")), &QAction::triggered, &mainWindow, &QMainWindow::close);

    mainWindow.show();
    return app.exec();
}

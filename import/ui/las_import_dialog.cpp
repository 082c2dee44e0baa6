/*
 * Puts the options of a LAS import, a geometry list and an interpolation tick box, into the row
 * that the single-file form provides, and controls when the dialog may close. The constructor only
 * sets up these controls with their defaults. In done, a cancel goes straight to the base form,
 * while any other result must first pass the check of the chosen files.
 */
#include "import/ui/las_import_dialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace velkor {

TForm_ImportLAS::TForm_ImportLAS(TSettings& settings, QWidget* parent)
    : TSingleFileImportForm(
          settings, {"VELKOR - import LAS", "Form_ImportLAS", "NOT IMPLEMENTED YET", "Click to open a LAS file"}, "las",
          parent) {
    Label3 = new QLabel("Geometry of the measurement");
    Label3->setObjectName("Label3");
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->addItems({"Borehole", "Underwater", "Airborne", "Carborne / Handheld", "Other"});
    ComboBox1->setCurrentIndex(0);
    CB_Interpolate = new QCheckBox("Interpolate sparse nonzero values");
    CB_Interpolate->setObjectName("CB_Interpolate");
    CB_Interpolate->setChecked(true);
    // The trailing stretch takes up the spare width, so the controls stay together at the left
    // when the window grows.
    optionsRow().addWidget(Label3);
    optionsRow().addWidget(ComboBox1);
    optionsRow().addSpacing(16);
    optionsRow().addWidget(CB_Interpolate);
    optionsRow().addStretch(1);
}

void TForm_ImportLAS::done(int modalResult) {
    std::string inputFile, calibrationFile;
    // Returning without calling the base form keeps the dialog open. The check also fills
    // inputFile, which the next step shows, so it has to come first.
    if (modalResult != mrCancel && !choiceIsComplete(inputFile, calibrationFile)) return;
    if (modalResult != mrCancel) showImporting(true, inputFile);
    TBaseForm::done(modalResult);
}

}  // namespace velkor

/*
 * Builds the frame shared by the two background estimators and keeps the bound project, its row
 * range and the edit step that gives access to it. The constructor makes only the pages and
 * controls; the first bindRange docks the viewers into the tabs, and each binding ends the
 * previous step before trying to open its own. Derived windows test step_ before they fit, since
 * _gsf can be set while no step is open. Closing goes through closeClicked, which asks the derived
 * window whether it may close and what it can store.
 */
#include "processing/ui/cosmic_background.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "processing/cosmic_carrier_classic.h"
#include "processing/ui/correction_controls.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/view_simple_spectrum.h"

namespace velkor {

TCosmicBGForm::TCosmicBGForm(TSettings& settings, const char* objectName, const char* caption, const char* methodText,
                             QWidget* parent)
    : TBaseForm(settings, objectName, parent) {
    setWindowTitle(caption);
    resize(1100, 680);
    pages_ = new QTabWidget;
    pages_->setObjectName("AdvOfficePager1");
    auto* info = new QWidget;
    auto* infoLayout = new QVBoxLayout(info);
    auto* title = new QLabel("Cosmics and carrier background");
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);
    infoLayout->addWidget(title);
    auto* memo = new QPlainTextEdit(QString("Method info.\n\n") + methodText);
    memo->setReadOnly(true);
    infoLayout->addWidget(memo, 1);
    pages_->addTab(info, "Method info");

    auto* estimatorPage = new QWidget;
    auto* split = new QHBoxLayout(estimatorPage);
    estimator_ = new QVBoxLayout;
    split->addLayout(estimator_);
    PC_Forms = new QTabWidget;
    PC_Forms->setObjectName("PC_Forms");
    split->addWidget(PC_Forms, 1);
    pages_->addTab(estimatorPage, "Cosmic and carrier background estimator ");

    CB_CosmicInSpectrum = new QCheckBox("Cosmics in last spectrum channel");
    CB_CosmicInSpectrum->setObjectName("CB_CosmicInSpectrum");
    CB_CosmicColumn = columnPicker("CB_CosmicColumn");
    CB_CosmicColumn->setToolTip("Cosmic column");
    sourceGroup_ = new QGroupBox;
    sourceGroup_->setObjectName("GroupBox_Source");
    auto* source = new QFormLayout(sourceGroup_);
    source->addRow(CB_CosmicInSpectrum);
    source->addRow(CB_CosmicColumn);
    estimator_->addWidget(sourceGroup_);

    PC_Forms->addTab(new QWidget, "Summed");
    PC_Forms->addTab(new QWidget, "Cosmic");

    auto* closeButton = new QPushButton("&Close");
    closeButton->setObjectName("Btn_Close");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);
    connect(closeButton, &QPushButton::clicked, this, [this] { closeClicked(); });
    // Qt emits clicked for the user's action but not for setChecked, so code that loads this box
    // from the settings must call updateCosmicColumn itself.
    connect(CB_CosmicInSpectrum, &QCheckBox::clicked, this, [this] { updateCosmicColumn(); });
}

// The page must already be a tab of PC_Forms, as QTabWidget::widget gives null for an index out of
// range; derived constructors therefore add their tabs before the first binding.
TForm_ViewSimpleSpectrum* TCosmicBGForm::dockSimpleView(int page) {
    auto* view = new TForm_ViewSimpleSpectrum(settings(), this);
    view->dockInto(PC_Forms->widget(page));
    return view;
}

TCosmicBGForm::~TCosmicBGForm() { releaseProject(); }

// Does nothing without an open step, so the destructor and each new binding can call it whatever
// state the window is in.
void TCosmicBGForm::releaseProject() {
    if (!step_.isOpen()) return;
    step_.endUnchanged();
}

void TCosmicBGForm::bindRange(const TGSF* gsf, int top, int bottom) {
    if (!_spectrumViewer) {
        _spectrumViewer = new TForm_SpectrumViewer(settings(), this);
        _spectrumViewer->setObjectName("SpectrumViewer_Cosmics");
        _spectrumViewer->ShowOrHidePanels(false, false, false);
        _spectrumViewer->dockInto(PC_Forms->widget(0));
        _cosmicViewer = dockSimpleView(1);
        // A virtual call made here rather than in the constructor, where the derived override
        // could not yet be reached.
        makeMoreViewers();
    }
    releaseProject();
    _gsf = gsf, _top = top, _bottom = bottom;
    if (gsf && edits_) {
        step_ = edits_->beginStep();
        if (&step_.project() != gsf) releaseProject();  // not the open project: nothing is fitted
    }
    fillColumnPicker(*CB_CosmicColumn, gsf);
    // Refilling leaves nothing chosen, so the default column is set again on each binding; a
    // derived window that loads its settings afterwards can replace it.
    if (CB_CosmicColumn->count() > 0) CB_CosmicColumn->setCurrentIndex(TCosmicCarrierClassicSettings{}.cosmicColumn);
}

void TCosmicBGForm::updateCosmicColumn() { CB_CosmicColumn->setVisible(!CB_CosmicInSpectrum->isChecked()); }

void TCosmicBGForm::FormShow() { PC_Forms->setCurrentIndex(0); }

// Answering No still closes the window and stores nothing; only mayClose keeps it open.
void TCosmicBGForm::closeClicked() {
    if (!mayClose()) return;
    if (_gsf && hasBackgrounds() && confirmYesNo(kStoreQuestion)) storeBackgrounds();
    close();
}

}  // namespace velkor

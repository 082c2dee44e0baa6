/*
 * Leads the user through importing a delimited text file: pick a file, say how its lines split
 * into columns, tick the columns, then run a job. layout() turns the controls into a TextLayout;
 * refreshColumns() uses it to read the column names, fill the tick list and redraw the preview, so
 * a change of separator, decimal sign or row ends there. The rows of columns_ must stay in step
 * with names_, since tick positions index names_. runJob() carries out the work it is given on
 * job_ and reports a failure in the progress lines.
 */
#include "import/ui/text_import_wizard.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "base/dialogs.h"
#include "base/error.h"
#include "base/ui_services.h"
#include "import/import_formats.h"
#include "platform/window_job.h"

namespace velkor {

namespace {

// Sets both how many lines displayFileInMemo() reads and how many rows the grid has, so the two
// match.
constexpr int kMemoLines = 100;
constexpr int kMaxRow = 1000000;
const QColor kCheckedColumn(214, 236, 214);

QString q(const std::string& s) { return QString::fromStdString(s); }

// Leaves out Qt::ItemIsEditable, so the cell can be selected but not changed.
QTableWidgetItem* readOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidget* readOnlyGrid(QWidget* parent) {
    auto* grid = new QTableWidget(parent);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    return grid;
}

}  // namespace

TTextImportWizard::TTextImportWizard(TSettings& settings, const QString& objectName, const QString& caption,
                                     const PageNames& pages, const QString& welcome, const QString& description,
                                     QWidget* parent)
    : TBaseForm(settings, objectName, parent) {
    setWindowTitle(caption);
    // The pages are built first because the job is then given their bar, Cancel button and start
    // button.
    buildPages(pages, welcome, description);
    job_ = new WindowJob(*this);
    job_->showOn(bar_, nullptr, false);
    job_->setStopButton(cancel_, false);
    job_->lockWhileRunning({process_});
    job_->onRunning = [this](bool running) { cancel_->setEnabled(running); };
    job_->onStep = [this](const std::string& text) { addProgressLine(text, true); };
    resize(960, 640);
}

// The job goes first: its work uses what the wizard's pages hold.
TTextImportWizard::~TTextImportWizard() { delete job_; }

void TTextImportWizard::buildPages(const PageNames& pages, const QString& welcome, const QString& description) {
    pager_ = new QTabWidget(this);
    pager_->setObjectName("AdvOfficePager1");
    pager_->setTabPosition(QTabWidget::South);
    auto* method = new QWidget;
    auto* methodLayout = new QVBoxLayout(method);
    auto* welcomeLabel = new QLabel(welcome);
    QFont bold = welcomeLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    welcomeLabel->setFont(bold);
    auto* descriptionLabel = new QLabel(description);
    descriptionLabel->setWordWrap(true);
    methodLayout->addWidget(welcomeLabel);
    methodLayout->addWidget(descriptionLabel);
    methodLayout->addStretch();
    pager_->addTab(method, pages.method);
    pager_->addTab(buildInputPage(), pages.input);
    pager_->addTab(buildColumnsPage(), pages.columns);
    // The execute page must stay last: addPageBeforeExecute() finds its place by counting back
    // from the end.
    pager_->addTab(buildExecutePage(), pages.execute);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pager_);
}

QWidget* TTextImportWizard::buildInputPage() {
    auto* page = new QWidget;
    openFile_ = new QPushButton("Open file");
    openFile_->setObjectName("btn_OpenFile");
    example_ = new QLabel("Example:");
    example_->setObjectName("Label_Example");
    example_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long file name is cut
    auto* top = new QHBoxLayout;
    top->addWidget(openFile_);
    top->addWidget(example_, 1);
    memo_ = readOnlyGrid(page);
    memo_->setObjectName("grid_Memo");
    memo_->setColumnCount(2);
    memo_->setHorizontalHeaderLabels({"Row #", "Data"});
    memo_->setRowCount(kMemoLines);
    memo_->setWordWrap(false);
    // Rows are numbered from 0, and the ranges of both spin boxes start at 0 too.
    for (int r = 0; r < kMemoLines; ++r) memo_->setItem(r, 0, readOnlyItem(QString::number(r)));
    memo_->setColumnWidth(0, 56);
    startRow_ = new QSpinBox;
    startRow_->setObjectName("Edit_Startrow");
    startRow_->setRange(0, kMaxRow);
    startRow_->setValue(1);
    headerRow_ = new QSpinBox;
    headerRow_->setObjectName("Edit_RowColheaders");
    headerRow_->setRange(0, kMaxRow);
    inputForm_ = new QFormLayout;
    inputForm_->addRow("Start import at row:", startRow_);
    inputForm_->addRow("Row containing column headers:", headerRow_);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(memo_, 1);
    layout->addLayout(inputForm_);
    connect(openFile_, &QPushButton::clicked, this, [this] { btn_OpenFileClick(); });
    connect(startRow_, &QSpinBox::valueChanged, this, [this] {
        // Keeps the header row above the start row. With headers in row 5, moving the start to 3
        // sets the header row to 2; a start of 0 gives 0 for both.
        if (startRow_->value() <= headerRow_->value()) {
            // Without the blocker the header row's own handler would run as well and refresh the
            // columns a second time.
            const QSignalBlocker block(headerRow_);
            headerRow_->setValue(std::max(0, startRow_->value() - 1));
        }
        refreshColumns();
    });
    connect(headerRow_, &QSpinBox::valueChanged, this, [this] { Edit_RowColheadersChange(); });
    return page;
}

QWidget* TTextImportWizard::buildColumnsPage() {
    auto* page = new QWidget;
    auto* separatorBox = new QGroupBox("List separator");
    separatorBox->setObjectName("RG_Separator");
    separator_ = new QButtonGroup(page);
    auto* separatorLayout = new QGridLayout(separatorBox);
    // The button ids 0 to 4 are cast to TextSeparator in layout(), so the order of these names
    // must match that enum, with "Else:" in the place of Other.
    const char* names[] = {"Comma", "Semicolon", "Tab", "Space", "Else:"};
    for (int k = 0; k < 5; ++k) {
        auto* b = new QRadioButton(names[k]);
        separator_->addButton(b, k);
        separatorLayout->addWidget(b, k, 0);
    }
    separator_->button(0)->setChecked(true);
    otherSeparator_ = new QLineEdit(" ");
    otherSeparator_->setObjectName("Edit_OtherSeparator");
    otherSeparator_->setMaxLength(1);
    otherSeparator_->setMaximumWidth(36);
    separatorLayout->addWidget(otherSeparator_, 4, 1);
    auto* decimalBox = new QGroupBox("Decimal sign");
    auto* decimalLayout = new QHBoxLayout(decimalBox);
    auto* point = new QRadioButton("Point");
    point->setChecked(true);
    decimalComma_ = new QRadioButton("Comma");
    decimalComma_->setObjectName("RB_DecimalComma");
    decimalLayout->addWidget(point);
    decimalLayout->addWidget(decimalComma_);
    columns_ = new QListWidget;
    columns_->setObjectName("Checklist_ColsToImport");
    columnsForm_ = new QFormLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(separatorBox);
    left->addWidget(decimalBox);
    left->addLayout(columnsForm_);
    left->addWidget(new QLabel("Columns to import (check to import)"));
    left->addWidget(columns_, 1);
    preview_ = readOnlyGrid(page);
    preview_->setObjectName("Grid_Import");
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addWidget(preview_, 1);
    connect(separator_, &QButtonGroup::idClicked, this, [this] { refreshColumns(); });
    connect(otherSeparator_, &QLineEdit::textChanged, this, [this] {
        if (separator_->checkedId() == static_cast<int>(TextSeparator::Other)) refreshColumns();
    });
    // One connection covers both buttons: Point and Comma exclude each other, so either choice
    // toggles this one.
    connect(decimalComma_, &QRadioButton::toggled, this, [this] { refreshColumns(); });
    // itemChanged also fires for the check states set while the list is being filled; filling_
    // holds back a preview for each of those.
    connect(columns_, &QListWidget::itemChanged, this, [this] {
        if (!filling_) showPreview();
    });
    return page;
}

QWidget* TTextImportWizard::buildExecutePage() {
    auto* page = new QWidget;
    executeForm_ = new QFormLayout;
    process_ = new QPushButton("Start import");
    process_->setObjectName("Btn_Process");
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("Btn_Cancel");
    cancel_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(process_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    progressLines_ = new QPlainTextEdit;
    progressLines_->setObjectName("Memo_Progress");
    progressLines_->setReadOnly(true);
    bar_ = new QProgressBar;
    bar_->setRange(0, 100);
    bar_->setValue(0);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(executeForm_);
    layout->addLayout(buttons);
    layout->addWidget(progressLines_, 1);
    layout->addWidget(bar_);
    // Exceptions are caught here because Qt does not support throwing out of a slot; the user sees
    // the message instead.
    connect(process_, &QPushButton::clicked, this, [this] {
        try {
            Btn_ProcessClick();
        } catch (const std::exception& e) {
            ui().showError(e.what());
        }
    });
    return page;
}

void TTextImportWizard::addPageBeforeExecute(QWidget* page, const QString& name) {
    // With the four built-in pages the count is 4, so the first added page lands at index 3 and
    // the next at 4, each directly before the execute page. Added pages thus keep the order of the
    // calls.
    pager_->insertTab(pager_->count() - 1, page, name);
}

// ---------------------------------------------------------------- the file and its columns

TextLayout TTextImportWizard::layout() const {
    TextLayout l;
    // checkedId() is -1 when no button is checked; max() turns that into 0, the Comma button.
    const auto choice = static_cast<TextSeparator>(std::max(0, separator_->checkedId()));
    l.separator = GetSepChar(choice, otherSeparator_->text().toStdString());
    l.decimalComma = decimalComma_->isChecked();
    l.headerRow = headerRow_->value();
    l.startRow = startRow_->value();
    return l;
}

// Row k of the list stands for entry k of names_, because refreshColumns() fills both from the
// same names. The result is zero-based and ascending.
std::vector<int> TTextImportWizard::checkedColumns() const {
    std::vector<int> out;
    for (int k = 0; k < columns_->count(); ++k)
        if (columns_->item(k)->checkState() == Qt::Checked) out.push_back(k);
    return out;
}

TStringList TTextImportWizard::checkedNames() const {
    TStringList out;
    for (int k : checkedColumns()) out.push_back(names_[static_cast<std::size_t>(k)]);
    return out;
}

void TTextImportWizard::btn_OpenFileClick() {
    FileDialogOptions options;
    options.title = "Open ASCII data";
    options.filter = importFileFilter("generic_text");  // the aux-data merge's row holds the same
    if (const auto file = ui().openFileDialog(options)) openFile(*file);
}

void TTextImportWizard::openFile(const std::string& fileName) {
    _filename = fileName;
    example_->setText(q("Example: " + fileName));
    try {
        displayFileInMemo();
    } catch (const std::exception& e) {
        ui().showError(e.what());
        // A file that cannot be shown ends here, so its error is not followed by another from
        // refreshColumns().
        return;
    }
    refreshColumns();
}

void TTextImportWizard::displayFileInMemo() {
    const TStringList lines = readTextLines(_filename, kMemoLines);
    // Every row is written even for a short file, so blanks replace the lines of the file shown
    // before. QTableWidget deletes the item that a new one replaces.
    for (int r = 0; r < kMemoLines; ++r)
        memo_->setItem(
            r, 1, readOnlyItem(r < static_cast<int>(lines.size()) ? q(lines[static_cast<std::size_t>(r)]) : QString()));
    memo_->resizeColumnToContents(1);
}

void TTextImportWizard::Edit_RowColheadersChange() {
    // The counterpart of the start row's handler: with the start at 3, choosing header row 4 moves
    // the start to 5. The blocker keeps that handler from refreshing too.
    if (headerRow_->value() >= startRow_->value()) {
        const QSignalBlocker block(startRow_);
        startRow_->setValue(headerRow_->value() + 1);
    }
    refreshColumns();
}

void TTextImportWizard::refreshColumns() {
    if (_filename.empty()) return;
    TStringList names;
    try {
        names = readColumnNames(_filename, layout());
    } catch (const std::exception& e) {
        ui().showError(e.what());
        return;
    }
    // The tick list is rebuilt only when the names differ, so ticks survive a change, such as a
    // new start row, that leaves the names alone. A rebuild clears every tick.
    if (names != names_) {
        names_ = std::move(names);
        filling_ = true;
        columns_->clear();
        for (const std::string& n : names_) {
            auto* item = new QListWidgetItem(q(n), columns_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        filling_ = false;
        // Called once names_ and columns_ agree again, so checkedColumns() and checkedNames() give
        // matching results from here on.
        columnNamesChanged();
    }
    // Drawn even when the names are the same, since a new start row or decimal sign may change the
    // cells.
    showPreview();
}

void TTextImportWizard::showPreview() {
    if (_filename.empty()) return;
    std::vector<TStringList> rows;
    try {
        rows = readPreview(_filename, layout());
    } catch (const std::exception& e) {
        ui().showError(e.what());
        return;
    }
    // clear() drops the headers along with the cells but keeps the table's size, so headers and
    // both counts are set anew.
    preview_->clear();
    preview_->setColumnCount(static_cast<int>(names_.size()));
    QStringList headers;
    for (const std::string& n : names_) headers << q(n);
    preview_->setHorizontalHeaderLabels(headers);
    preview_->setRowCount(static_cast<int>(rows.size()));
    std::vector<bool> checked(names_.size(), false);
    for (int k : checkedColumns()) checked[static_cast<std::size_t>(k)] = true;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const TStringList& row = rows[static_cast<std::size_t>(r)];
        // Rows may differ in length from the header: with 3 names, a row of 5 cells shows its
        // first 3, and a row of 2 leaves the last cell empty.
        for (std::size_t c = 0; c < std::min(row.size(), names_.size()); ++c) {
            auto* item = readOnlyItem(q(row[c]));
            if (checked[c]) item->setBackground(kCheckedColumn);
            preview_->setItem(r, static_cast<int>(c), item);
        }
    }
    preview_->resizeColumnsToContents();
}

// ---------------------------------------------------------------- the job

void TTextImportWizard::addProgressLine(const std::string& text, bool withTime) {
    const QString line = withTime ? QDateTime::currentDateTime().toString("HH:mm:ss") + " " + q(text) : q(text);
    progressLines_->appendPlainText(line);
}

bool TTextImportWizard::isRunning() const { return job_->isRunning(); }

void TTextImportWizard::runJob(Job job, std::function<void()> onSuccess) {
    if (isRunning()) return;
    // Why a job stopped or failed, for its progress line; the job shows a failure's box.
    auto why = std::make_shared<std::string>();
    job_->start(
        [job = std::move(job), why](ProgressSink& progress, const CancelToken& cancel) {
            // The text is kept for the progress line and the exception passed on, so the job still
            // sees the failure. The string is shared because the work and the end callback both
            // outlive runJob().
            try {
                job(progress, cancel);
            } catch (const std::exception& e) {
                *why = e.what();
                throw;
            }
        },
        [this, why, onSuccess = std::move(onSuccess)](WindowJob::End end) {
            if (end != WindowJob::End::Completed) {
                // The text is empty when the work did not throw a std::exception; no line is
                // written then.
                if (!why->empty()) addProgressLine(*why, true);
                return;
            }
            // The work itself is over by now, so an error from onSuccess has to be both logged and
            // shown here.
            try {
                onSuccess();
            } catch (const std::exception& e) {
                addProgressLine(e.what(), true);
                ui().showError(e.what());
            }
        });
}

void TTextImportWizard::reject() {
    if (isRunning()) {
        // Only asks the job to stop; the wizard stays open and has to be closed again once the job
        // has ended.
        job_->stop();
        return;
    }
    TBaseForm::reject();
}

void TTextImportWizard::closeEvent(QCloseEvent* event) {
    if (isRunning()) {
        job_->stop();
        // Ignoring the event keeps the window, and with it the pages the job uses, while the job
        // winds down.
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

}  // namespace velkor

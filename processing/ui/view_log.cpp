/*
 * Shows the bound project's log as a table with the full text of the current row below it, and
 * holds a second page of free text. While the window is visible, a timer calls displayLog, which
 * refills the table when the number of entries differs from the count last shown. showEntry uses
 * that same count to turn a table row back into a log entry.
 */
#include "processing/ui/view_log.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/ui_services.h"
#include "processing/spectrum_display.h"

namespace velkor {

namespace {

// Lone carriage returns of older texts shown as line breaks.
QString shownText(const std::string& text) {
    QString s = QString::fromStdString(text);
    // The pairs go first: otherwise each "\r\n" would become two line breaks instead of one.
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}

}  // namespace

TForm_ViewLog::TForm_ViewLog(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_ViewLog", parent) {
    setWindowTitle("Project Log");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(820, 520);
    pages_ = new QTabWidget(this);
    auto* logPage = new QSplitter(Qt::Vertical);
    grid_log = new QTableWidget(1, 5);
    grid_log->setObjectName("grid_log");
    grid_log->setHorizontalHeaderLabels({"Time of event", "Event type", "User", "Sender", "Event text"});
    grid_log->verticalHeader()->hide();
    grid_log->horizontalHeader()->setStretchLastSection(true);
    grid_log->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_log->setSelectionBehavior(QAbstractItemView::SelectRows);
    Memo_EventText = new QPlainTextEdit;
    Memo_EventText->setObjectName("Memo_EventText");
    Memo_EventText->setReadOnly(true);
    logPage->addWidget(grid_log);
    logPage->addWidget(Memo_EventText);
    logPage->setStretchFactor(0, 3);
    pages_->addTab(logPage, "Full log");

    auto* infoPage = new QWidget;
    auto* infoLayout = new QVBoxLayout(infoPage);
    Memo_info = new QPlainTextEdit;
    Memo_info->setObjectName("Memo_info");
    infoLayout->addWidget(Memo_info);
    auto* buttons = new QHBoxLayout;
    auto* clear = new QPushButton("Clear");
    clear->setObjectName("Btn_Clear");
    auto* copy = new QPushButton("Copy");
    copy->setObjectName("Btn_Copy");
    buttons->addStretch();
    buttons->addWidget(clear);
    buttons->addWidget(copy);
    infoLayout->addLayout(buttons);
    pages_->addTab(infoPage, "Info box");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);

    connect(clear, &QPushButton::clicked, Memo_info, &QPlainTextEdit::clear);
    connect(copy, &QPushButton::clicked, this, [this] {
        // selectedText separates lines with U+2029, which is turned into an ordinary line break
        // for other programs. Only the selection is copied, not the whole box.
        ui().setClipboardText(Memo_info->textCursor().selectedText().replace(QChar(0x2029), '\n').toStdString());
    });
    connect(grid_log, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { showEntry(row); });
    Timer_updateLog.setInterval(1000);
    connect(&Timer_updateLog, &QTimer::timeout, this, [this] {
        if (isVisible()) displayLog();
    });
    Timer_updateLog.start();
}

void TForm_ViewLog::setGSF(const TGSF* gsf) {
    _gsf = gsf;
    // Zeroing the count makes the next visible tick refill the table from a log that holds
    // entries.
    _eventCount = 0;
    Memo_info->clear();
    Memo_EventText->clear();
    pages_->setCurrentIndex(0);
    if (!gsf) {
        // displayLog returns early without a project, so the old rows must be removed here.
        grid_log->clearContents();
        grid_log->setRowCount(1);
    }
}

void TForm_ViewLog::displayLog() {
    if (!_gsf) return;
    const int n = _gsf->projectLog().eventCount();
    if (n == _eventCount) return;
    _eventCount = n;
    const std::vector<LogRow> rows = projectLogRows(_gsf->projectLog());
    grid_log->clearContents();
    // The header row and at least one row below it.
    grid_log->setRowCount(std::max(n, 1));
    for (int r = 0; r < n; ++r) {
        const LogRow& row = rows[static_cast<std::size_t>(r)];
        const std::string* cells[] = {&row.time, &row.kind, &row.user, &row.sender, &row.text};
        for (int c = 0; c < 5; ++c) grid_log->setItem(r, c, new QTableWidgetItem(shownText(*cells[c])));
    }
    // Time, type and user fit their contents; the event text takes the remaining width through the
    // stretched last section.
    for (int c = 0; c < 3; ++c) grid_log->resizeColumnToContents(c);
}

// With 5 entries shown, row 0 is entry 4 and row 4 is entry 0. The count of the last refill is
// used rather than the live one, so an entry added since then does not shift the rows on screen to
// other texts.
void TForm_ViewLog::showEntry(int row) {
    // Row r below the header shows entry n - 1 - r; the empty row of an empty log shows nothing.
    const int entry = _eventCount - 1 - row;
    // Qt reports row -1 when no cell is current; that and a row without an entry both empty the
    // text.
    if (!_gsf || row < 0 || entry < 0 || entry >= _gsf->projectLog().eventCount()) {
        Memo_EventText->clear();
        return;
    }
    Memo_EventText->setPlainText(shownText(_gsf->projectLog().getLog()[static_cast<std::size_t>(entry)]._event));
}

void TForm_ViewLog::displayInfo(const TStringList& info) {
    QStringList lines;
    for (const std::string& line : info) lines << shownText(line);
    Memo_info->setPlainText(lines.join('\n'));
    pages_->setCurrentIndex(1);
}

void TForm_ViewLog::displayInfo(const std::string& info) { Memo_info->appendPlainText(shownText(info)); }

}  // namespace velkor

/*
 * Asks the user for one line of text in a small modal dialog. inputDialog builds the dialog, runs
 * it and copies the text back on OK alone. The constructor fills the controls before it calls
 * layOut, which measures the prompt and stacks prompt, edit and buttons at fixed places. The
 * position on the screen is settled later, in showEvent.
 */
#include "platform/input_query_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

#include "platform/form_helpers.h"

namespace velkor {
namespace {

constexpr int kMaxLength = 255;

// Dialog units to pixels, rounded like the classic MulDiv.
int dluX(int units, QPoint charSize) { return static_cast<int>(std::lround(units * charSize.x() / 4.0)); }
// Units are quarters of the average width across and eighths of the height down: 50 units at a
// width of 7 make 87.5, so 88 pixels; 14 units at a height of 16 make 28.
int dluY(int units, QPoint charSize) { return static_cast<int>(std::lround(units * charSize.y() / 8.0)); }

}  // namespace

InputQueryDialog::InputQueryDialog(const QString& caption, const QString& prompt, const QString& value, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::CustomizeWindowHint),
      prompt_(new QLabel(prompt, this)),
      edit_(new QLineEdit(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(caption);
    setModal(true);
    prompt_->setWordWrap(true);
    prompt_->setTextFormat(Qt::PlainText);
    edit_->setMaxLength(kMaxLength);
    edit_->setText(value);
    edit_->selectAll();
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    // Enter then presses OK even while Cancel has the focus.
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    layOut();
}

void InputQueryDialog::layOut() {
    const QPoint units = averageCharWidth(*this);
    const int left = dluX(8, units);
    const int maxPromptWidth = dluX(164, units);

    // The prompt sizes itself to its text, wrapping at the maximum width.
    const QFontMetrics metrics = prompt_->fontMetrics();
    int textWidth = 0;
    for (const QString& line : prompt_->text().split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    // With letters 7 wide the limit is 287 pixels: a text of 100 gets 101 and stays on one line,
    // one of 400 gets 287 and wraps.
    const int promptWidth = std::min(textWidth + 1, maxPromptWidth);
    const int promptHeight = std::max(metrics.height(), prompt_->heightForWidth(promptWidth));
    prompt_->setGeometry(left, dluY(8, units), promptWidth, promptHeight);

    // bottom() is the last row inside the rectangle, hence the 1 before the gap of 5 pixels.
    const int editTop = prompt_->geometry().bottom() + 1 + 5;
    edit_->setGeometry(left, editTop, dluX(164, units), edit_->sizeHint().height());

    const int buttonTop = edit_->geometry().bottom() + 1 + 15;
    const int buttonWidth = dluX(50, units);
    const int buttonHeight = dluY(14, units);
    ok_->setGeometry(dluX(38, units), buttonTop, buttonWidth, buttonHeight);
    cancel_->setGeometry(dluX(92, units), buttonTop, buttonWidth, buttonHeight);

    setFixedSize(dluX(180, units), buttonTop + buttonHeight + 13);
}

void InputQueryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show that comes from the window system, such as restoring a minimised window, keeps the
    // place the dialog had.
    if (event->spontaneous()) return;
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner && owner->isVisible()) area = owner->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    if (area.isValid()) {
        const QSize frame = frameGeometry().size();
        QPoint topLeft = area.center() - QPoint(frame.width() / 2, frame.height() / 2);
        // Like the message boxes, stay on the screen when the owner hangs over its edge.
        if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
            const QRect free = screen->availableGeometry();
            // The upper bound is raised to at least the lower one because clamp needs them in
            // order; a dialog wider than the screen then starts at its left edge.
            topLeft.setX(std::clamp(topLeft.x(), free.left(), std::max(free.left(), free.right() + 1 - frame.width())));
            topLeft.setY(std::clamp(topLeft.y(), free.top(), std::max(free.top(), free.bottom() + 1 - frame.height())));
        }
        move(topLeft);
    }
    edit_->setFocus();
}

bool inputDialog(QWidget* owner, const std::string& caption, const std::string& prompt, std::string& value) {
    InputQueryDialog dialog(QString::fromStdString(caption), QString::fromStdString(prompt),
                            QString::fromStdString(value), owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Callers must go by the result, not the text: OK on an emptied field returns true with an
    // empty value.
    value = dialog.edit().text().toStdString();
    return true;
}

}  // namespace velkor

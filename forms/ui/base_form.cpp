/*
 * Keeps every live window in one shared list and routes the ways a showing ends through done(),
 * which closes the dialog before it runs the FormClose hook. Showing works the other way round:
 * Qt's own handling comes first, then the fit to the screen, then FormShow. Docking moves the same
 * object between a page and its first parent.
 */
#include "forms/ui/base_form.h"

#include <QLayout>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/form_helpers.h"
#include "platform/velkor_application.h"

namespace velkor {
namespace {

constexpr const char* kHelpKeywordProperty = "helpKeyword";

// A function-local static is built on first use, so the list exists before the first constructor
// adds to it.
std::vector<TBaseForm*>& liveForms() {
    static std::vector<TBaseForm*> forms;
    return forms;
}

}  // namespace

TBaseForm::TBaseForm(TSettings& settings, const QString& objectName, QWidget* parent)
    : QDialog(parent), settings_(settings), owner_(parent) {
    setObjectName(objectName);
    liveForms().push_back(this);
}

TBaseForm::~TBaseForm() { std::erase(liveForms(), this); }

void TBaseForm::saveIni(TIniFile&) {}

void TBaseForm::loadIni(TIniFile&) {}

int TBaseForm::showModal() { return exec(); }

void TBaseForm::setModalResult(int modalResult) {
    if (modalResult != mrNone) done(modalResult);
}

void TBaseForm::done(int modalResult) {
    // Read before QDialog::done, which hides the dialog; read afterwards it would be false and
    // FormClose would not run.
    const bool wasShown = isVisible();
    QDialog::done(modalResult);
    if (wasShown) runGuarded([this] { FormClose(); });
}

void TBaseForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as a restore from minimized, and are no
    // new showing.
    if (event->spontaneous()) return;
    // A window sized for a large screen still fits a small one.
    if (isWindow()) keepOnScreenWhenShown(*this);
    FormShow();
}

void TBaseForm::dockInto(QWidget* page) {
    // Qt::Widget makes isWindow() false, so showEvent skips the screen fit. setParent also hides
    // the widget, hence the show() below.
    setParent(page, Qt::Widget);
    if (!page->layout()) {
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    page->layout()->addWidget(this);
    docked_ = true;
    show();
}

void TBaseForm::undock() {
    if (!docked_) return;
    hide();
    if (QWidget* page = parentWidget(); page && page->layout()) page->layout()->removeWidget(this);
    // owner_ is null once that parent is destroyed; the window then has no parent.
    setParent(owner_, Qt::Dialog);
    docked_ = false;
}

const std::vector<TBaseForm*>& TBaseForm::instances() { return liveForms(); }

void TBaseForm::setTag(QWidget& control, int tag) { control.setProperty(kTagProperty, tag); }

int TBaseForm::tag(const QWidget& control) { return control.property(kTagProperty).toInt(); }

void TBaseForm::setHelpKeyword(QWidget& control, const QString& keyword) {
    control.setProperty(kHelpKeywordProperty, keyword);
}

QString TBaseForm::helpKeyword(const QWidget& control) { return control.property(kHelpKeywordProperty).toString(); }

}  // namespace velkor

#include "platform/form_helpers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

namespace velkor {

QPoint averageCharWidth(const QFontMetrics& metrics) {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return QPoint(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

QPoint averageCharWidth(const QWidget& widget) { return averageCharWidth(widget.fontMetrics()); }

void unscaleForms() {}

void showControlsWithTag(bool show, int tag) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            const QVariant value = control->property(kTagProperty);
            bool isInt = false;
            if (value.isValid() && value.toInt(&isInt) == tag && isInt) control->setVisible(show);
        }
    }
}

}  // namespace velkor

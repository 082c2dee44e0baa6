/*
 * Shows the program's name and version below a picture that is painted in code, so no image file
 * is needed. The constructor builds the widgets and the window title, and FormShow puts the
 * version into the heading. A click on the picture reaches eventFilter, which ends the dialog.
 */
#include "processing/ui/about_box.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace velkor {
namespace {

constexpr int kPictureWidth = 420;
constexpr int kPictureHeight = 150;

// A gamma-ray spectrum over a night-blue sky: a falling continuum with the potassium, uranium and
// thorium peaks.
QPixmap aboutPicture() {
    QPixmap picture(kPictureWidth, kPictureHeight);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kPictureHeight);
    sky.setColorAt(0, QColor(10, 24, 64));
    sky.setColorAt(1, QColor(30, 90, 140));
    // A new QPixmap has undefined content, so the sky has to cover the whole rectangle before
    // anything else is drawn.
    painter.fillRect(picture.rect(), sky);
    const struct { double energy, height; } peaks[] = {{1460, 0.45}, {1765, 0.25}, {2614, 0.35}};
    QPainterPath curve;
    for (int x = 0; x <= kPictureWidth; ++x) {
        // The width spans 0 to 3000 on the energy scale of the peaks: x = 210 stands for 1500.
        const double e = 3000.0 * x / kPictureWidth;
        double y = 0.85 * std::exp(-e / 600.0) + 0.05;
        for (const auto& p : peaks) y += p.height * std::exp(-std::pow((e - p.energy) / 45.0, 2));
        // Pixel rows count downwards, hence 1.0 minus the height. At x = 0, y is 0.9 and the point
        // lies at 150 * 0.19 = 28.5; the cap at 1.0 keeps the curve at least 15 pixels from the
        // top.
        const QPointF point(x, kPictureHeight * (1.0 - 0.9 * std::min(y, 1.0)));
        if (x == 0) curve.moveTo(point);
        else curve.lineTo(point);
    }
    // Only the copy is closed along the bottom edge for the fill. The curve itself stays open, so
    // the pen draws no line down the sides or along the base.
    QPainterPath area = curve;
    area.lineTo(kPictureWidth, kPictureHeight);
    area.lineTo(0, kPictureHeight);
    area.closeSubpath();
    painter.fillPath(area, QColor(255, 200, 60, 70));
    painter.setPen(QPen(QColor(255, 210, 90), 2));
    painter.drawPath(curve);
    return picture;
}

}  // namespace

std::string TForm_About::fileVersion() { return VELKOR_VERSION_TEXT; }

TForm_About::TForm_About(TSettings& settings, QWidget* parent, std::string version)
    : TBaseForm(settings, "Form_About", parent), version_(std::move(version)) {
    setWindowTitle(QString::fromStdString("About Velkor - version " + version_));
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(aboutPicture());
    // The picture has the layout's only stretch factor, so it takes the extra height of an
    // enlarged window and its pixmap is scaled to fit.
    Image1->setScaledContents(true);
    Image1->setMinimumSize(kPictureWidth, kPictureHeight);
    Image1->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so the form watches the label's events itself.
    Image1->installEventFilter(this);
    Label1 = new QLabel("Velkor", this);
    Label1->setObjectName("Label1");
    QFont title = Label1->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    Label1->setFont(title);
    Label2 = new QLabel("Gamma-ray survey data analysis toolbox\n\u00a9 Norrik", this);
    Label2->setObjectName("Label2");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Image1, 1);
    layout->addWidget(Label1, 0, Qt::AlignHCenter);
    layout->addWidget(Label2, 0, Qt::AlignHCenter);
    Label2->setAlignment(Qt::AlignHCenter);
}

// Replaces the plain name set in the constructor, using getVersionString(), whereas the window
// title uses version_.
void TForm_About::FormShow() { Label1->setText(QString::fromStdString("VELKOR (" + getVersionString() + ")")); }

bool TForm_About::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        setModalResult(mrCancel);
        // True ends the handling of the release here; all other events go on to the base form.
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

}  // namespace velkor

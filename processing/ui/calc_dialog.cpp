/*
 * Applies one typed number to the bound grid's selection through five operation buttons. Each
 * button carries its operation as a tag, which the shared click handler turns back into an
 * operation and passes on with the number. Without a bound grid a click does nothing.
 */
#include "processing/ui/calc_dialog.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "platform/velkor_application.h"
#include "processing/ui/form_controls.h"

namespace velkor {
namespace {

constexpr double kValueStep = 0.1;
constexpr int kValueDecimals = 15;

// A number edit that shows and reads the program's general number form, so that values such as
// 1E-7 or 12345678.9 are typed and shown as they are.
class FloatEdit : public QDoubleSpinBox {
public:
    FloatEdit() {
        setObjectName("Edit");
        // Set before the range and value, since the spin box rounds to this many decimals: with
        // Qt's default of two, 1E-7 would become 0. A value such as 1E-16 still rounds to 0.
        setDecimals(kValueDecimals);
        // Qt's default range is 0 to 99.99, which would shut out negative and larger numbers.
        setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        setSingleStep(kValueStep);
        setValue(0);
    }

    QString textFromValue(double value) const override { return QString::fromStdString(floatToStr(value)); }
    double valueFromText(const QString& text) const override { return strToFloatDef(text.toStdString(), 0); }
    // Text that parses to a finite number is acceptable. Unfinished input such as "1E-", on the
    // way to "1E-7", matches the pattern and may stand as intermediate, as may an empty edit;
    // "abc" is refused while typing.
    QValidator::State validate(QString& text, int&) const override {
        double value = 0;
        if (tryStrToFloat(text.toStdString(), value) && std::isfinite(value)) return QValidator::Acceptable;
        static const QRegularExpression partial(R"(^\s*[+-]?\d*\.?\d*([eE][+-]?\d*)?\s*$)");
        return partial.match(text).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }
};

}  // namespace

TForm_Calc::TForm_Calc(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_Calc", parent) {
    setWindowTitle("Calculator");
    Edit = new FloatEdit;
    auto* operations = new QHBoxLayout;
    const struct {
        const char* caption;
        const char* name;
        TCalcOperation operation;
    } buttons[] = {{"R", "SpeedButton1", TCalcOperation::Replace},
                   {"+", "SpeedButton2", TCalcOperation::Add},
                   {"-", "SpeedButton3", TCalcOperation::Subtract},
                   {"x", "SpeedButton4", TCalcOperation::Multiply},
                   {"/", "SpeedButton5", TCalcOperation::Divide}};
    for (const auto& b : buttons) {
        QPushButton* operation = button(b.caption, b.name);
        operation->setFixedWidth(40);
        setTag(*operation, static_cast<int>(b.operation));
        connect(operation, &QPushButton::clicked, this, [this, operation] { SpeedButton1Click(*operation); });
        operations->addWidget(operation);
    }
    QPushButton* ok = button("&Ok", "Btn_Ok");
    QPushButton* cancel = button("&Cancel", "Btn_Cancel");
    connect(ok, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    closing->addWidget(ok);
    closing->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Value to apply to range"));
    layout->addWidget(Edit);
    layout->addLayout(operations);
    layout->addLayout(closing);
}

void TForm_Calc::SetData(IEditableGrid* grid) { _grid = grid; }

void TForm_Calc::SpeedButton1Click(const QAbstractButton& sender) {
    TCalcOperation operation{};
    // A tag that stands for no operation is ignored like a missing grid, so operation is used only
    // after it was set.
    if (!_grid || !calcOperationOfTag(tag(sender), operation)) return;
    // Takes over text that is still being edited, so that value() returns the number on screen.
    Edit->interpretText();
    runGuarded([&] { applyCalcOperation(*_grid, operation, Edit->value()); });
}

}  // namespace velkor

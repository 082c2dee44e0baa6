#pragma once
// TForm_InterpolSettings, "Interpolation settings": power, blend and minimum distance of the
// radon finder's inverse-distance interpolation, confirmed before each interpolation. Power and
// blend stay as last set while the program runs; nothing is kept in a settings file.

#include "platform/modal_window.h"
#include "forms/ui/base_form.h"

class QDoubleSpinBox;
class QLabel;

namespace velkor {

class IInterpolSettings : public IModalWindow {
public:
    // The preset minimum distance (its spin step a tenth of it); NaN: the samples have no spacing.
    virtual void setMinDis(double d) = 0;
    virtual float getPower() = 0;
    virtual float getBlend() = 0;
    virtual double getMinDis() = 0;
};

class TForm_InterpolSettings : public TBaseForm, public IInterpolSettings {
public:
    explicit TForm_InterpolSettings(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void setMinDis(double d) override;
    float getPower() override;
    float getBlend() override;
    double getMinDis() override;

private:
    QDoubleSpinBox *Edit_Power, *Edit_Blend, *Edit_MinDis;
    QLabel* spacingNote_;
};

}  // namespace velkor

#pragma once
// The settings store's view of a Qt window: its child objects by object name and their Qt
// properties by name, case ignored; "itemIndex" is a combo box's or list's current index.
// Dynamic properties count too (a non-visual component such as a folder dialog's directory).

#include <QPointer>
#include <QWidget>

#include "parser/norrik_settings.h"

namespace velkor {

class QtSettingsOwner : public TSettingsOwner {
public:
    explicit QtSettingsOwner(QObject* owner) : owner_(owner) {}

    std::string componentName() const override;
    bool hasComponent(const std::string& component) const override;
    std::string propertyText(const std::string& component, const std::string& property) const override;
    bool hasProperty(const std::string& component, const std::string& property) const override;
    bool isFloatProperty(const std::string& component, const std::string& property) const override;
    void setPropertyText(const std::string& component, const std::string& property, const std::string& text) override;
    void setFloatProperty(const std::string& component, const std::string& property, double value) override;

private:
    QObject* component(const std::string& name) const;
    // The Qt name of a property of the object; empty when it has none of that name.
    QByteArray qtProperty(const QObject* object, const std::string& property) const;

    QPointer<QObject> owner_;
};

}  // namespace velkor

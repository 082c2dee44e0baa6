/*
 * Reads and writes the properties of a window's child objects as text, through Qt's meta-object
 * system. A call first turns the component name into an object and then the requested property
 * name into the spelling Qt knows; the value is read or written under that spelling. Nothing is
 * cached, so each call sees the objects as they are at that moment. Once the owner has been
 * destroyed its guarded pointer is null, and lookups then find no component.
 */
#include "parser/ui/qt_settings_owner.h"

#include <QMetaProperty>
#include <QVariant>

#include "base/error.h"
#include "base/number_text.h"

namespace velkor {
namespace {

QByteArray aliasOf(const std::string& property) {
    if (sameText(property, "itemIndex")) return "currentIndex";
    return QByteArray::fromStdString(property);
}

}  // namespace

std::string QtSettingsOwner::componentName() const {
    return owner_ ? owner_->objectName().toStdString() : std::string();
}

QObject* QtSettingsOwner::component(const std::string& name) const {
    if (!owner_) return nullptr;
    // An empty name means the window itself, so its own properties are reached by the same path as
    // those of its children.
    if (name.empty()) return owner_;
    return owner_->findChild<QObject*>(QString::fromStdString(name));
}

bool QtSettingsOwner::hasComponent(const std::string& name) const { return component(name) != nullptr; }

// Declared properties, inherited ones included, are searched before dynamic ones, so a declared
// property wins over a dynamic one of the same name. Returning Qt's own spelling matters:
// setProperty is case-sensitive and would add a new dynamic property for a name in the wrong case.
QByteArray QtSettingsOwner::qtProperty(const QObject* object, const std::string& property) const {
    if (!object) return {};
    const QByteArray wanted = aliasOf(property);
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i)
        if (qstricmp(meta->property(i).name(), wanted.constData()) == 0) return meta->property(i).name();
    for (const QByteArray& name : object->dynamicPropertyNames())
        if (qstricmp(name.constData(), wanted.constData()) == 0) return name;
    return {};
}

bool QtSettingsOwner::hasProperty(const std::string& c, const std::string& property) const {
    return !qtProperty(component(c), property).isEmpty();
}

bool QtSettingsOwner::isFloatProperty(const std::string& c, const std::string& property) const {
    const QObject* object = component(c);
    const QByteArray name = qtProperty(object, property);
    if (name.isEmpty()) return false;
    const int type = object->property(name.constData()).metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float;
}

std::string QtSettingsOwner::propertyText(const std::string& c, const std::string& property) const {
    const QObject* object = component(c);
    const QByteArray name = qtProperty(object, property);
    if (name.isEmpty()) throw Error("The component " + c + " has no property " + property);
    const QVariant value = object->property(name.constData());
    // The type of the current value picks the text form: a checked box gives "True", which
    // setPropertyText accepts back in any letter case.
    switch (value.metaType().id()) {
        case QMetaType::Bool: return value.toBool() ? "True" : "False";
        case QMetaType::Double:
        case QMetaType::Float: return floatToStr(value.toDouble());
        default: return value.toString().toStdString();
    }
}

void QtSettingsOwner::setPropertyText(const std::string& c, const std::string& property, const std::string& text) {
    QObject* object = component(c);
    const QByteArray name = qtProperty(object, property);
    if (name.isEmpty()) throw Error("The component " + c + " has no property " + property);
    QVariant value;
    switch (object->property(name.constData()).metaType().id()) {
        case QMetaType::Bool:
            if (!sameText(text, "True") && !sameText(text, "False"))
                throw Error("'" + text + "' is not a valid Boolean value");
            value = sameText(text, "True");
            break;
        case QMetaType::Int: value = strToInt(text); break;
        default: value = QString::fromStdString(text); break;
    }
    object->setProperty(name.constData(), value);
}

void QtSettingsOwner::setFloatProperty(const std::string& c, const std::string& property, double value) {
    QObject* object = component(c);
    const QByteArray name = qtProperty(object, property);
    // A missing property is passed over silently here, whereas setPropertyText throws.
    if (!name.isEmpty()) object->setProperty(name.constData(), value);
}

}  // namespace velkor

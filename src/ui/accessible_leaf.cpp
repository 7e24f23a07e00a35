/*
 * Marks a widget with a dynamic property, by which a factory registered with Qt recognises it and
 * answers with a childless static-text interface.
 */
#include "ui/accessible_leaf.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace qn {
namespace {

constexpr const char* LEAF_PROPERTY = "qn_accessible_leaf";

class AccessibleLeaf : public QAccessibleWidget {
public:
    explicit AccessibleLeaf(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* leaf_factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // A null return leaves unmarked objects to other factories and Qt's defaults.
    if (widget == nullptr || !widget->property(LEAF_PROPERTY).toBool()) return nullptr;
    return new AccessibleLeaf(widget);  // owned by Qt's accessibility cache
}

}  // namespace

void make_accessible_leaf(QWidget* widget, const QString& name) {
    // A static initialiser runs once, so further calls don't install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(leaf_factory);
        return true;
    }();
    static_cast<void>(installed);
    // Set before the name: announcing a name change can make Qt create and cache the interface,
    // which would be the ordinary one for an unmarked widget.
    widget->setProperty(LEAF_PROPERTY, true);
    widget->setAccessibleName(name);
}

}  // namespace qn

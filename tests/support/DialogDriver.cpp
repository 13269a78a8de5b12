/*
 * Lets tests drive a dialog by object name: find a child widget, then type into it, click it,
 * select an entry or read its state. A missing name ends the whole run through qFatal, naming both
 * the control and its parent. A widget of the wrong type trips Q_ASSERT, which is checked only in
 * debug builds.
 */
#include "support/DialogDriver.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace drive {

QWidget* child(QWidget& parent, const QString& name) {
    auto* w = parent.findChild<QWidget*>(name);
    if (w == nullptr)
        qFatal("no control named %s in %s", qPrintable(name), qPrintable(parent.objectName()));
    return w;
}

void type(QWidget& parent, const QString& name, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(child(parent, name));
    Q_ASSERT(edit != nullptr);
    edit->setText(text);
}

void click(QWidget& parent, const QString& name) {
    auto* button = qobject_cast<QAbstractButton*>(child(parent, name));
    Q_ASSERT(button != nullptr);
    button->click();
}

void select(QWidget& parent, const QString& name, int index) {
    auto* list = qobject_cast<QComboBox*>(child(parent, name));
    Q_ASSERT(list != nullptr);
    list->setCurrentIndex(index);
}

QString text(QWidget& parent, const QString& name) {
    // Line edits, labels and buttons are tried in that order; any other widget gives an empty
    // string.
    QWidget* w = child(parent, name);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

bool enabled(QWidget& parent, const QString& name) {
    return child(parent, name)->isEnabled();
}

bool checked(QWidget& parent, const QString& name) {
    auto* button = qobject_cast<QAbstractButton*>(child(parent, name));
    // A control that is not a button reads as unchecked rather than failing.
    return button != nullptr && button->isChecked();
}

} // namespace drive

#pragma once

#include <QString>

class QWidget;

// Operates a dialog's controls by their names, as an operator would.
namespace drive {

// The child widget with that objectName; fails the running test when there is none.
QWidget* child(QWidget& parent, const QString& name);

// Types into a line edit (replacing its text).
void type(QWidget& parent, const QString& name, const QString& text);
// Clicks a button, check box or option button.
void click(QWidget& parent, const QString& name);
// Selects entry `index` of a drop-down list.
void select(QWidget& parent, const QString& name, int index);
// The text of a line edit or label.
QString text(QWidget& parent, const QString& name);
bool enabled(QWidget& parent, const QString& name);
bool checked(QWidget& parent, const QString& name);

} // namespace drive

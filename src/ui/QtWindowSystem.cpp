/*
 * Shows the operator Qt's modal dialogs behind the window-system interface: each call blocks in
 * exec until the operator closes the dialog. showMessage logs the message, builds a message box
 * with Greek button captions and maps the clicked button to an Answer. The input box and the file
 * chooser return an empty string on cancel.
 */
#include "ui/QtWindowSystem.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

// The third argument makes warnings and above appear by default, so the info line logged for
// information messages shows only when logging rules enable it.
Q_LOGGING_CATEGORY(lcUi, "valcorin.ui", QtWarningMsg)

namespace ui {

namespace {

// Messages join lines with CR LF; each becomes "\n", so "A\r\nB" shows and logs as two lines
// without a stray carriage return.
QString displayText(QString text) {
    return text.replace(QLatin1String(CrLf), QLatin1String("\n"));
}

} // namespace

Answer QtWindowSystem::showMessage(const Message& message) {
    // What the operator is told goes to the log as well: an error box nobody saw is still on record.
    if (message.icon == Icon::Information)
        qCInfo(lcUi).noquote() << message.caption << displayText(message.text);
    else
        qCWarning(lcUi).noquote() << message.caption << displayText(message.text);
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(message.caption);
    box.setText(displayText(message.text));
    box.setTextFormat(Qt::PlainText);
    switch (message.icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    QAbstractButton* yes = nullptr;
    QAbstractButton* ok = nullptr;
    switch (message.buttons) {
    case Buttons::Ok:
        ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        break;
    case Buttons::OkCancel:
        ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        // The escape button is what Esc or closing the box counts as clicking, so those give
        // Cancel here and No for the yes/no box below.
        box.setEscapeButton(box.addButton(QStringLiteral("Άκυρο"), QMessageBox::RejectRole));
        break;
    case Buttons::YesNo:
        yes = box.addButton(QStringLiteral("Ναι"), QMessageBox::YesRole);
        box.setEscapeButton(box.addButton(QStringLiteral("Όχι"), QMessageBox::NoRole));
        break;
    }
    box.exec();
    if (message.buttons == Buttons::YesNo)
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    // With OK alone, closing the box any way still returns Ok.
    if (message.buttons == Buttons::OkCancel && box.clickedButton() != ok)
        return Answer::Cancel;
    return Answer::Ok;
}

QString QtWindowSystem::inputBox(const QString& caption, const QString& prompt) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               QLineEdit::Normal, QString(), &ok);
    return ok ? text : QString();
}

void QtWindowSystem::showModal(QDialog& dialog) {
    dialog.exec();
}

QString QtWindowSystem::openFileName(QWidget* owner, const QString& caption, const QString& filter,
                                     const QString& initialPath) {
    // An open dialog that also takes the name of a file not there yet (Qt's own refuses it with
    // "File not found"): the caller decides what a new name means.
    QFileDialog dialog(owner, caption, initialPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace ui

/*
 * Builds the masked code dialog and its use by DialogCodeEntry: a fresh dialog is shown modally,
 * and the typed text is handed back only when OK was pressed.
 */
#include "registry/PasswordInputFrm.h"

#include "ui/WindowSystem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace registry {

PasswordInputFrm::PasswordInputFrm(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordInputFrm"));
    setWindowTitle(CodeEntryCaption);
    auto* label1 = new QLabel(CodeEntryLine, this);
    label1->setObjectName(QStringLiteral("Label1"));
    text1_ = new QLineEdit(this);
    text1_->setObjectName(QStringLiteral("Text1"));
    text1_->setEchoMode(QLineEdit::Password);
    // "ΟΚ" in Greek capitals: Omicron, Kappa.
    auto* ok = new QPushButton(QStringLiteral("\u039F\u039A"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    // Enter in the field presses OK.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Άκυρο"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    connect(ok, &QPushButton::clicked, this, &PasswordInputFrm::accept);
    connect(cancel, &QPushButton::clicked, this, &PasswordInputFrm::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1);
    layout->addWidget(text1_);
    layout->addLayout(buttons);
}

QString PasswordInputFrm::code() const {
    return text1_->text();
}

// Only this sets confirmed_; Άκυρο and closing the window leave it false.
void PasswordInputFrm::accept() {
    confirmed_ = true;
    hide();
}

// nullopt means cancelled; a confirmed but empty field gives an empty string.
std::optional<QString> DialogCodeEntry::enterSecurityCode() {
    PasswordInputFrm dialog(owner_);
    windows_.showModal(dialog);
    if (!dialog.confirmed())
        return std::nullopt;
    return dialog.code();
}

} // namespace registry

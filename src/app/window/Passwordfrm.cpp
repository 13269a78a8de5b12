/*
 * Builds the masked code prompt. accept and reject only record the outcome and hide the dialog, so
 * a caller such as ChangeAppSettings calls PromptResult and PromptText after the modal show
 * returns and before the prompt is destroyed.
 */
#include "app/window/Passwordfrm.h"

#include "app/Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

Passwordfrm::Passwordfrm(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Passwordfrm"));
    setWindowTitle(text::PromptCaption);
    line_ = new QLabel(text::PromptDesignLine, this);
    line_->setObjectName(QStringLiteral("Label1"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("txtPassword"));
    password_->setEchoMode(QLineEdit::Password);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(text::Cancel, this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(ok, &QPushButton::clicked, this, &Passwordfrm::accept);
    connect(cancel, &QPushButton::clicked, this, &Passwordfrm::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(line_);
    layout->addWidget(password_);
    layout->addLayout(buttons);
}

void Passwordfrm::setLine(const QString& line) {
    line_->setText(line);
}

// The typed text is copied only on OK, so after Cancel PromptText still returns the text from
// construction.
void Passwordfrm::accept() {
    text_ = password_->text();
    result_ = Ok;
    hide();
}

// Cancel leaves text_ untouched and records only the result.
void Passwordfrm::reject() {
    result_ = Cancel;
    hide();
}

} // namespace app

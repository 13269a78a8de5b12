/*
 * Builds the name dialog's widgets and passes each press to the NameEntry in entry_, then
 * refreshes the view from it. The combo offers NameEntry::Entries(), the add button hands over the
 * chosen index, the clear button empties the name, and OK confirms the name and hides the dialog.
 * showState is the one place that copies the entry's name, counter and extras visibility to the
 * labels and the clear button.
 */
#include "registry/NameInputFrm.h"

#include "ui/WindowSystem.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace registry {

NameInputFrm::NameInputFrm(ui::WindowSystem& windows, QWidget* parent)
    : QDialog(parent)
    , windows_(windows) {
    setObjectName(QStringLiteral("NameInputFrm"));
    setWindowTitle(QStringLiteral("Όνομα Σημείου"));
    combo1_ = new QComboBox(this);
    combo1_->setObjectName(QStringLiteral("Combo1"));
    combo1_->addItems(NameEntry::Entries());
    combo1_->setMaxVisibleItems(20);
    combo1_->setCurrentIndex(-1); // nothing chosen yet: adding then adds nothing
    auto* command1 = new QPushButton(QStringLiteral("Προσθήκη Λέξης στο Όνομα"), this);
    command1->setObjectName(QStringLiteral("Command1"));
    command4_ = new QPushButton(QStringLiteral("Καθαρισμός Όνόματος"), this);
    command4_->setObjectName(QStringLiteral("Command4"));
    auto* command2 = new QPushButton(QStringLiteral("OK"), this);
    command2->setObjectName(QStringLiteral("Command2"));
    auto* command3 = new QPushButton(QStringLiteral("Άκυρο"), this);
    command3->setObjectName(QStringLiteral("Command3"));
    label1_ = new QLabel(QStringLiteral("Καταχωρήθηκε το όνομα:"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label2_ = new QLabel(this);
    label2_->setObjectName(QStringLiteral("Label2"));
    // Plain text, so the name is never read as rich text.
    label2_->setTextFormat(Qt::PlainText);
    label2_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // One and a half line heights keep the field at its size while the name is still empty.
    label2_->setMinimumHeight(label2_->fontMetrics().height() * 3 / 2);
    label3_ = new QLabel(this);
    label3_->setObjectName(QStringLiteral("Label3"));
    label3_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for the longest name the limits allow, so that no name is cut.
    label2_->setMinimumWidth(
        label2_->fontMetrics().horizontalAdvance(QString(NameEntry::MaxCharacters, u'Ω')));

    connect(command1, &QPushButton::clicked, this, &NameInputFrm::addSelected);
    connect(command4_, &QPushButton::clicked, this, &NameInputFrm::clearName);
    connect(command2, &QPushButton::clicked, this, &NameInputFrm::accept);
    connect(command3, &QPushButton::clicked, this, &NameInputFrm::reject);

    auto* pick = new QHBoxLayout;
    pick->addWidget(combo1_, 1);
    pick->addWidget(command1);
    auto* name = new QGridLayout;
    name->addWidget(label1_, 0, 0);
    name->addWidget(label3_, 0, 1);
    name->addWidget(label2_, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(command4_);
    buttons->addStretch();
    buttons->addWidget(command2);
    buttons->addWidget(command3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pick);
    layout->addLayout(name);
    layout->addLayout(buttons);
    showState();
}

// An empty message means the addition needs no warning. The view is refreshed in either case.
void NameInputFrm::addSelected() {
    const NameEntry::Added result = entry_.add(combo1_->currentIndex());
    const QString message = NameEntry::Message(result);
    if (!message.isEmpty())
        windows_.message(ui::Icon::Warning, ui::Buttons::Ok, NameEntry::WarningCaption, message);
    showState();
}

void NameInputFrm::clearName() {
    entry_.clear();
    showState();
}

// Hides rather than closing with a result code: the caller reads confirmed() from the entry, which
// is set only here.
void NameInputFrm::accept() {
    entry_.confirm();
    hide();
}

void NameInputFrm::showState() {
    label2_->setText(entry_.name());
    label3_->setText(entry_.counterText());
    // The caption line and the clear button show only when the entry says so.
    label1_->setVisible(entry_.extrasShown());
    command4_->setVisible(entry_.extrasShown());
}

} // namespace registry

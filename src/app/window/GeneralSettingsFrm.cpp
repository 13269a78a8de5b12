/*
 * A dialog that shows the stored general settings and lets the operator pick the database kind and
 * then either a SQLite file or the server fields. The constructor builds widgets named after
 * indexed arrays, lays them out and loads the stored values. selectKind switches between the file
 * row and the server fields. accept checks the input through CheckGeneralSettings and saves it;
 * only a successful save sets the confirmed flag and hides the dialog.
 */
#include "app/window/GeneralSettingsFrm.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/Server.h"
#include "app/server/SettingsStore.h"
#include "app/window/SettingsCommands.h"
#include "ui/WindowSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace app {

namespace {

// Builds object names such as "Label1(3)", one for each array slot.
QString indexed(const char* name, int index) {
    return QString::fromLatin1(name) + u'(' + QString::number(index) + u')';
}

} // namespace

GeneralSettingsFrm::GeneralSettingsFrm(ui::WindowSystem& windows, SettingsStore& store, QWidget* parent)
    : QDialog(parent)
    , windows_(windows)
    , store_(store) {
    setObjectName(QStringLiteral("GeneralSettingsFrm"));
    setWindowTitle(Title + text::SettingsCaptionSuffix);

    // Slot i of label1_ takes captions[i], and the layout picks slots by index: 3 and 4 are the
    // small hints beside the IP and port, 5 heads the kind box, 6 captions the file row.
    const QString captions[9] = {
        text::DataSourceCaption, text::ServerIpCaption, text::ServerPortCaption, text::LocalHint,
        text::LocalHint,         text::KindHeading,     text::FileCaption,       text::ProtectionCodeCaption,
        text::ConfirmCodeCaption};
    for (int i = 0; i < 9; ++i) {
        label1_[i] = new QLabel(captions[i], this);
        label1_[i]->setObjectName(indexed("Label1", i));
    }
    const QString kinds[3] = {QStringLiteral("SQLite"), QStringLiteral("Oracle"),
                              QStringLiteral("PostgreSQL")};
    auto* kindBox = new QGroupBox(this);
    auto* kindLayout = new QHBoxLayout(kindBox);
    kindLayout->addWidget(label1_[5]);
    for (int i = 0; i < 3; ++i) {
        option_[i] = new QRadioButton(kinds[i], kindBox);
        option_[i]->setObjectName(indexed("Option1", i));
        kindLayout->addWidget(option_[i]);
        // The button index maps to a kind: 0 File (SQLite), 1 Oracle, 2 PostgreSQL. The same
        // mapping is used when loading and in entered().
        const auto kind = i == 0 ? db::DbKind::File : i == 1 ? db::DbKind::Oracle : db::DbKind::PostgreSql;
        connect(option_[i], &QRadioButton::clicked, this, [this, kind] { selectKind(kind); });
    }
    kindLayout->addStretch();

    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName(QStringLiteral("Label2"));
    fileLabel_->setFrameShape(QFrame::StyledPanel);
    fileLabel_->setMinimumWidth(360);
    browse_ = new QPushButton(text::Browse, this);
    browse_->setObjectName(QStringLiteral("Command1"));
    connect(browse_, &QPushButton::clicked, this, &GeneralSettingsFrm::browse);

    for (int i = 0; i < 5; ++i) {
        appSetting_[i] = new QLineEdit(this);
        appSetting_[i]->setObjectName(indexed("AppSetting", i));
    }
    // Slots 3 and 4 are the protection code and its confirmation, both masked.
    appSetting_[3]->setEchoMode(QLineEdit::Password);
    appSetting_[4]->setEchoMode(QLineEdit::Password);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &GeneralSettingsFrm::accept);
    auto* cancel = new QPushButton(text::Cancel, this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cancel, &QPushButton::clicked, this, &GeneralSettingsFrm::reject);

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(label1_[6], row, 0);
    grid->addWidget(fileLabel_, row, 1);
    // row++ on the last widget of a row moves on to the next one; the rows go file, data source,
    // IP with hint, port with hint, code, confirmation.
    grid->addWidget(browse_, row++, 2, Qt::AlignLeft);
    grid->addWidget(label1_[0], row, 0);
    grid->addWidget(appSetting_[0], row++, 1);
    grid->addWidget(label1_[1], row, 0);
    grid->addWidget(appSetting_[1], row, 1);
    grid->addWidget(label1_[3], row++, 2);
    grid->addWidget(label1_[2], row, 0);
    grid->addWidget(appSetting_[2], row, 1);
    grid->addWidget(label1_[4], row++, 2);
    grid->addWidget(label1_[7], row, 0);
    grid->addWidget(appSetting_[3], row++, 1);
    grid->addWidget(label1_[8], row, 0);
    grid->addWidget(appSetting_[4], row++, 1);
    for (QLabel* hint : {label1_[3], label1_[4]}) {
        QFont small = hint->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        hint->setFont(small);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kindBox);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Opening: the stored values.
    const GeneralSettings stored = LoadGeneralSettings(store_);
    // Both code fields start with the stored code, so the confirmation matches the code until the
    // operator edits one of them.
    appSetting_[3]->setText(stored.code);
    appSetting_[4]->setText(stored.code);
    // Any kind other than File or Oracle selects button 2, PostgreSQL.
    const int kindIndex = stored.kind == db::DbKind::File ? 0 : stored.kind == db::DbKind::Oracle ? 1 : 2;
    option_[kindIndex]->setChecked(true);
    // setChecked does not emit clicked, so selectKind is called directly to set which fields are
    // enabled.
    selectKind(stored.kind);
    fileLabel_->setText(stored.file);
    fileLabel_->setToolTip(stored.file);
    appSetting_[0]->setText(stored.dataSource);
    appSetting_[1]->setText(stored.serverIp);
    appSetting_[2]->setText(stored.serverPort);
}

void GeneralSettingsFrm::selectKind(db::DbKind kind) {
    // The File kind enables the file row and disables the data source, IP and port with their
    // captions and hints (label slots 0 to 4); a server kind does the reverse. The code fields
    // stay enabled either way.
    const bool file = kind == db::DbKind::File;
    label1_[6]->setEnabled(file);
    fileLabel_->setEnabled(file);
    browse_->setEnabled(file);
    for (int i = 0; i < 3; ++i)
        appSetting_[i]->setEnabled(!file);
    for (int i = 0; i < 5; ++i)
        label1_[i]->setEnabled(!file);
}

void GeneralSettingsFrm::browse() {
    // A vcdb.db beside the executable is offered as the starting path only when it exists;
    // otherwise the file dialog starts from an empty path.
    const QString proposed = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vcdb.db"));
    const QString chosen =
        windows_.openFileName(this, text::FileCaption, QStringLiteral("SQLite Database Files (*.db)"),
                              QFileInfo::exists(proposed) ? proposed : QString());
    if (chosen.isEmpty())
        return;
    // A name the operator typed for a file that is not there: the site's first database.
    if (!QFileInfo::exists(chosen)) {
        // A name that does not exist is taken only after the operator answers Yes and
        // MakeDatabaseFile succeeds; if either fails, the label keeps its old file.
        if (windows_.message(ui::Icon::Warning, ui::Buttons::YesNo, Title,
                             text::CreateDatabase1 + chosen + text::CreateDatabase2) != ui::Answer::Yes ||
            !MakeDatabaseFile(windows_, chosen))
            return;
    }
    fileLabel_->setText(chosen);
    fileLabel_->setToolTip(chosen);
}

GeneralSettings GeneralSettingsFrm::entered() const {
    GeneralSettings s;
    s.kind = option_[0]->isChecked()   ? db::DbKind::File
             : option_[1]->isChecked() ? db::DbKind::Oracle
                                       : db::DbKind::PostgreSql;
    // The file is read back from the label, so it holds the last browsed or stored path whatever
    // kind is chosen.
    s.file = fileLabel_->text();
    s.dataSource = appSetting_[0]->text();
    s.serverIp = appSetting_[1]->text();
    s.serverPort = appSetting_[2]->text();
    s.code = appSetting_[3]->text();
    s.confirmation = appSetting_[4]->text();
    return s;
}

void GeneralSettingsFrm::accept() {
    const GeneralSettings s = entered();
    // A message from the check means the input is not accepted: it is shown, and the dialog stays
    // open with nothing saved.
    if (const auto message = CheckGeneralSettings(s)) {
        windows_.message(ui::Icon::Warning, ui::Buttons::Ok, Title, *message);
        return;
    }
    if (!CheckSettingsSaved(windows_, store_, SaveGeneralSettings(store_, s)))
        return; // the dialog stays, nothing is confirmed
    confirmed_ = true;
    // hide is used instead of QDialog::accept, so the dialog's result code is never set; callers
    // read confirmed() instead.
    hide();
}

void GeneralSettingsFrm::reject() {
    hide();
}

} // namespace app

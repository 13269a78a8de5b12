/*
 * Builds the please-wait window: a standard reload icon, the fixed text in bold, and one line the
 * caller sets.
 */
#include "app/window/Waitfrm.h"

#include "app/AppInfo.h"
#include "app/Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace app {

Waitfrm::Waitfrm(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("Waitfrm"));
    setWindowTitle(Title);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(48, 48));
    auto* fixed = new QLabel(text::PleaseWait, this);
    fixed->setObjectName(QStringLiteral("Label1"));
    QFont bold = fixed->font();
    bold.setBold(true);
    // The fixed text is drawn 1.3 times the label's normal point size, for example 9 pt becomes
    // 11.7 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    fixed->setFont(bold);
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("Label2"));
    auto* texts = new QVBoxLayout;
    texts->addWidget(fixed);
    texts->addWidget(line_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(texts);
}

void Waitfrm::setLine(const QString& line) {
    // The line may hold CR LF between its parts.
    line_->setText(QString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

} // namespace app

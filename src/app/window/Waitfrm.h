#pragma once

#include <QWidget>

class QLabel;

namespace app {

// The small please-wait window shown while the database opens: the fixed text, a picture and one
// line the caller fills (Label2).
class Waitfrm : public QWidget {
    Q_OBJECT

public:
    explicit Waitfrm(QWidget* owner = nullptr);

    void setLine(const QString& line);

private:
    QLabel* line_ = nullptr;
};

} // namespace app

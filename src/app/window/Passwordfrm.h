#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace app {

// The small prompt: one masked field. The caller sets caption and line, shows it modally, then
// reads the outcome. A fresh prompt reads as cancelled with an empty text until OK is pressed, so
// no answer of an earlier prompt is ever taken for a new one.
class Passwordfrm : public QDialog {
    Q_OBJECT

public:
    enum Result { Ok = 1, Cancel = 2 };

    explicit Passwordfrm(QWidget* parent = nullptr);

    void setLine(const QString& line);
    int PromptResult() const { return result_; }
    QString PromptText() const { return text_; }

private:
    void accept() override;
    void reject() override;

    QLabel* line_ = nullptr;
    QLineEdit* password_ = nullptr;
    int result_ = Cancel;
    QString text_;
};

} // namespace app

#pragma once

#include <QTranslator>

class QCoreApplication;

namespace ui {

// Qt's own texts (the standard buttons, the file chooser, the edit menus of text fields, the
// scroll bar menus) in Greek, as the rest of the window speaks. Our own table: Debian ships no
// Greek file of Qt's translations.
class GreekQtTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;

    // The Greek text of a Qt text by its context and source text; empty when the table has none
    // (Qt then shows its own text).
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Installs the Greek texts of Qt for the whole program, whatever the locale (every window of the
// program is Greek). A Greek file of Qt's own translations in Qt's translations folder, where the
// system has one, takes precedence over our table for the texts it holds.
void InstallGreekQtTexts(QCoreApplication& application);

} // namespace ui

/*
 * Gives Qt's built-in dialog, menu and button texts Greek wording through a translator that looks
 * each text up in a fixed table by the context and source text Qt passes. translate maps the
 * multi-line text control's context onto the single-line field's entries. It then scans the table
 * from the top and returns the first match, decoded from UTF-8. A miss returns an empty string,
 * which lets Qt ask the next installed translator or keep its own text. InstallGreekQtTexts
 * installs the table, then Qt's own Greek file when one loads, so that file is asked first; both
 * are children of the application.
 */
#include "ui/QtGreek.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <cstring>

namespace ui {

namespace {

// Entries hold pointers to string literals, so the table is built at compile time and needs no
// allocation or cleanup. Only the matched Greek text is turned into a QString, on each lookup.
struct QtText {
    const char* context;
    const char* source;
    const char* greek; // UTF-8
};

// Qt's texts that the operator meets, by the context and source text Qt asks for them with.
const QtText Texts[] = {
    // The standard buttons of message boxes and button boxes (the input box, the file chooser).
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "Save", "Αποθήκευση"},
    {"QPlatformTheme", "Save All", "Αποθήκευση όλων"},
    {"QPlatformTheme", "Open", "Άνοιγμα"},
    {"QPlatformTheme", "&Yes", "&Ναι"},
    {"QPlatformTheme", "Yes to &All", "Ναι σε ό&λα"},
    {"QPlatformTheme", "&No", "Ό&χι"},
    {"QPlatformTheme", "N&o to All", "Όχι σε όλ&α"},
    {"QPlatformTheme", "Abort", "Ματαίωση"},
    {"QPlatformTheme", "Retry", "Επανάληψη"},
    {"QPlatformTheme", "Ignore", "Παράβλεψη"},
    {"QPlatformTheme", "Close", "Κλείσιμο"},
    {"QPlatformTheme", "Cancel", "Άκυρο"},
    {"QPlatformTheme", "Discard", "Απόρριψη"},
    {"QPlatformTheme", "Help", "Βοήθεια"},
    {"QPlatformTheme", "Apply", "Εφαρμογή"},
    {"QPlatformTheme", "Reset", "Επαναφορά"},
    {"QPlatformTheme", "Restore Defaults", "Επαναφορά προεπιλογών"},
    {"QMessageBox", "Show Details...", "Εμφάνιση λεπτομερειών..."},
    {"QMessageBox", "Hide Details...", "Απόκρυψη λεπτομερειών..."},
    {"QInputDialog", "Enter a value:", "Δώστε μια τιμή:"},

    // The file chooser.
    {"QFileDialog", "Look in:", "Αναζήτηση σε:"},
    {"QFileDialog", "Back", "Πίσω"},
    {"QFileDialog", "Go back", "Μετάβαση πίσω"},
    {"QFileDialog", "Forward", "Εμπρός"},
    {"QFileDialog", "Go forward", "Μετάβαση εμπρός"},
    {"QFileDialog", "Parent Directory", "Γονικός φάκελος"},
    {"QFileDialog", "Go to the parent directory", "Μετάβαση στον γονικό φάκελο"},
    {"QFileDialog", "Create New Folder", "Δημιουργία νέου φακέλου"},
    {"QFileDialog", "Create a New Folder", "Δημιουργία νέου φακέλου"},
    {"QFileDialog", "List View", "Προβολή λίστας"},
    {"QFileDialog", "Change to list view mode", "Προβολή ως λίστα"},
    {"QFileDialog", "Detail View", "Προβολή λεπτομερειών"},
    {"QFileDialog", "Change to detail view mode", "Προβολή με λεπτομέρειες"},
    {"QFileDialog", "Sidebar", "Πλευρική στήλη"},
    {"QFileDialog", "List of places and bookmarks", "Τοποθεσίες και σελιδοδείκτες"},
    {"QFileDialog", "Files", "Αρχεία"},
    {"QFileDialog", "File &name:", "Όνομα &αρχείου:"},
    {"QFileDialog", "Files of type:", "Αρχεία τύπου:"},
    {"QFileDialog", "Directory:", "Φάκελος:"},
    {"QFileDialog", "Open", "Άνοιγμα"},
    {"QFileDialog", "Save As", "Αποθήκευση ως"},
    {"QFileDialog", "Find Directory", "Επιλογή φακέλου"},
    {"QFileDialog", "&Open", "Ά&νοιγμα"},
    {"QFileDialog", "&Save", "Απο&θήκευση"},
    {"QFileDialog", "&Choose", "&Επιλογή"},
    {"QFileDialog", "Recent Places", "Πρόσφατες τοποθεσίες"},
    {"QFileDialog", "All Files (*)", "Όλα τα αρχεία (*)"},
    {"QFileDialog", "All files (*)", "Όλα τα αρχεία (*)"},
    {"QFileDialog", "Directories", "Φάκελοι"},
    {"QFileDialog", "New Folder", "Νέος φάκελος"},
    {"QFileDialog", "&New Folder", "&Νέος φάκελος"},
    {"QFileDialog", "&Rename", "&Μετονομασία"},
    {"QFileDialog", "&Delete", "&Διαγραφή"},
    {"QFileDialog", "Delete", "Διαγραφή"},
    {"QFileDialog", "Remove", "Αφαίρεση"},
    {"QFileDialog", "Show &hidden files", "Εμφάνιση &κρυφών αρχείων"},
    {"QFileDialog", "Show ", "Εμφάνιση "},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nΤο αρχείο δεν βρέθηκε.\nΕλέγξτε ότι το όνομα του αρχείου είναι σωστό."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nΟ φάκελος δεν βρέθηκε.\nΕλέγξτε ότι το όνομα του φακέλου είναι σωστό."},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?",
     "Το %1 υπάρχει ήδη.\nΘέλετε να το αντικαταστήσετε;"},
    {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?",
     "Το '%1' προστατεύεται από εγγραφή.\nΘέλετε να το διαγράψετε παρ' όλα αυτά;"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "Θέλετε σίγουρα να διαγράψετε το '%1';"},
    {"QFileDialog", "Could not delete directory.", "Ο φάκελος δεν μπορεί να διαγραφεί."},
    {"QFileSystemModel", "Name", "Όνομα"},
    {"QFileSystemModel", "Size", "Μέγεθος"},
    {"QFileSystemModel", "Type", "Τύπος"},
    {"QFileSystemModel", "Kind", "Είδος"},
    {"QFileSystemModel", "Date Modified", "Ημερομηνία τροποποίησης"},
    {"QFileSystemModel", "My Computer", "Ο υπολογιστής μου"},
    {"QFileSystemModel", "Computer", "Υπολογιστής"},
    {"QAbstractFileIconProvider", "Folder", "Φάκελος"},
    {"QAbstractFileIconProvider", "File Folder", "Φάκελος"},
    {"QAbstractFileIconProvider", "Drive", "Μονάδα δίσκου"},
    {"QAbstractFileIconProvider", "File", "Αρχείο"},
    {"QAbstractFileIconProvider", "Alias", "Ψευδώνυμο"},
    {"QAbstractFileIconProvider", "Shortcut", "Συντόμευση"},
    {"QAbstractFileIconProvider", "Unknown", "Άγνωστο"},

    // The edit menu of text fields (the multi-line ones ask under QWidgetTextControl).
    {"QLineEdit", "&Undo", "&Αναίρεση"},
    {"QLineEdit", "&Redo", "Ε&πανάληψη"},
    {"QLineEdit", "Cu&t", "Απο&κοπή"},
    {"QLineEdit", "&Copy", "Α&ντιγραφή"},
    {"QLineEdit", "&Paste", "&Επικόλληση"},
    {"QLineEdit", "Delete", "Διαγραφή"},
    {"QLineEdit", "Select All", "Επιλογή όλων"},
    {"QLineEdit", "Copy &Link Location", "Αντιγραφή &διεύθυνσης συνδέσμου"},
    {"QUnicodeControlCharacterMenu", "Insert Unicode control character",
     "Εισαγωγή χαρακτήρα ελέγχου Unicode"},

    // The scroll bars' menu.
    {"QScrollBar", "Scroll here", "Κύλιση εδώ"},
    {"QScrollBar", "Left edge", "Αριστερό άκρο"},
    {"QScrollBar", "Top", "Αρχή"},
    {"QScrollBar", "Right edge", "Δεξί άκρο"},
    {"QScrollBar", "Bottom", "Τέλος"},
    {"QScrollBar", "Page left", "Σελίδα αριστερά"},
    {"QScrollBar", "Page up", "Σελίδα πάνω"},
    {"QScrollBar", "Page right", "Σελίδα δεξιά"},
    {"QScrollBar", "Page down", "Σελίδα κάτω"},
    {"QScrollBar", "Scroll left", "Κύλιση αριστερά"},
    {"QScrollBar", "Scroll up", "Κύλιση πάνω"},
    {"QScrollBar", "Scroll right", "Κύλιση δεξιά"},
    {"QScrollBar", "Scroll down", "Κύλιση κάτω"},
};

// The context a text is kept under: one edit menu for single- and multi-line text fields.
const char* tableContext(const char* context) {
    // Compared with strcmp, not by pointer, because Qt's context string is not the same object as
    // any literal here. For example, a text edit asking for "&Copy" under QWidgetTextControl is
    // looked up as QLineEdit and gets the same Greek as a line edit.
    return std::strcmp(context, "QWidgetTextControl") == 0 ? "QLineEdit" : context;
}

} // namespace

// The disambiguation and count are ignored, so a source text has one Greek form whatever plural or
// disambiguation Qt asks with. A null context or source text gets an empty answer.
QString GreekQtTexts::translate(const char* context, const char* sourceText, const char*, int) const {
    if (!context || !sourceText)
        return {};
    context = tableContext(context);
    // The scan is linear over the whole table on every call, and the first entry whose context and
    // source both match wins.
    for (const QtText& text : Texts)
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0)
            return QString::fromUtf8(text.greek);
    // Empty rather than the source text, so Qt goes on to the translators installed earlier than
    // this one and finally shows its untranslated text.
    return {};
}

void InstallGreekQtTexts(QCoreApplication& application) {
    // The translator installed last is asked first: Qt's own file, where there is one, then ours.
    QCoreApplication::installTranslator(new GreekQtTexts(&application));
    // Parented to the application so that, once installed, it is deleted with the application.
    // When loading fails it was never installed, so it is deleted here at once.
    auto* qtOwn = new QTranslator(&application);
    // Looks for qtbase_el, with Qt's usual translation file suffix, in Qt's translations
    // directory. Whether such a file exists depends on the system, and both outcomes are handled.
    if (qtOwn->load(QStringLiteral("qtbase_el"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtOwn);
    else
        delete qtOwn;
}

} // namespace ui

/*
 * Implements the prompts interface with modal Qt dialogs, each built on the stack over `owner_`,
 * run with exec() and turned into a return value. Closing or cancelling a dialog gives
 * std::nullopt, false or Cancel. Texts pass through Shown before they reach a dialog. File filters
 * in the "desc|pattern|..." form go through NameFilters. SaveFile keeps the default suffix in step
 * with the chosen filter through SuffixOf. `owner_` is a QPointer, so once the window is destroyed
 * the dialogs get no parent.
 */
#include "QtPrompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "FilterForm.h"

namespace {
// Texts such as BuildWarningText separate their lines with "\r\n"; each pair becomes a single "\n"
// before it reaches a Qt label.
QString Shown(const std::string& text) {
    return QString::fromStdString(text).replace("\r\n", "\n");
}
}  // namespace

void QtPrompts::Message(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), Shown(text), QMessageBox::Ok, owner_);
    box.exec();
}

bool QtPrompts::AskYesNo(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::NoIcon, Shown(caption), Shown(text),
                    QMessageBox::Yes | QMessageBox::No, owner_);
    return box.exec() == QMessageBox::Yes;
}

prompts::StoreAnswer QtPrompts::AskStore(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Question, Shown(caption), Shown(text), QMessageBox::NoButton,
                    owner_);
    QPushButton* store = box.addButton("Store", QMessageBox::AcceptRole);
    QPushButton* dontStore = box.addButton("Don't store", QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(store);
    box.setEscapeButton(cancel);  // Escape and the window's frame: Cancel
    box.exec();
    // The answer comes from the clicked button rather than exec()'s result, because the buttons
    // were added with addButton; anything else, including Escape or the frame's close, counts as
    // Cancel.
    if (box.clickedButton() == store) return prompts::StoreAnswer::Store;
    if (box.clickedButton() == dontStore) return prompts::StoreAnswer::DontStore;
    return prompts::StoreAnswer::Cancel;
}

QStringList QtPrompts::NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Reads description and pattern two at a time, so a trailing description without a pattern is
    // dropped. Example: "bin (*.bin)|*.bin|All files (*.*)|*.*" gives "bin (*.bin)" and "All files
    // (*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "*.*" means every file where names have extensions; here many have none ("*").
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        // Several patterns joined by ';' ("*.bin;*.hex") are trimmed and rejoined with spaces
        // ("*.bin *.hex"), the separator Qt expects inside the parentheses.
        for (QString& p : patterns)
            p = p.trimmed() == "*.*" ? "*" : p.trimmed();
        // The description may name its patterns already ("bin (*.bin)"): Qt reads the
        // patterns from the parentheses, so they are the ones actually used.
        QString label = parts[i].trimmed();
        // Without this, "bin (*.bin)" would become "bin (*.bin) (*.bin)"; the label's own
        // parenthesised part is cut and replaced by the patterns after the bar.
        if (label.endsWith(')') && label.contains('('))
            label = label.left(label.lastIndexOf('(')).trimmed();
        filters << label + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

QString QtPrompts::SuffixOf(const QString& nameFilter) {
    // The first pattern of the form "*.ext" gives "ext"; "*" gives none.
    const int open = nameFilter.lastIndexOf('('), close = nameFilter.lastIndexOf(')');
    // The last parentheses are used; if they are missing or reversed, there is no suffix.
    if (open < 0 || close < open) return {};
    for (const QString& p :
         nameFilter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts))
        if (p.startsWith("*.") && p.size() > 2 && !p.mid(2).contains('*')) return p.mid(2);
    return {};
}

std::optional<std::string> QtPrompts::OpenFile(const std::string& filter,
                                               const std::string& fileName) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters(filter));
    if (!fileName.empty()) dialog.selectFile(QString::fromStdString(fileName));
    // ExistingFile mode lets only existing files through. Cancelling or selecting nothing gives
    // nullopt, and only the first selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtPrompts::SaveFile(const std::string& filter) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(NameFilters(filter));
    // A name typed without an extension gets the chosen filter's, so the file shows in the
    // open dialog's matching filter later; the dialog asks before replacing that file too.
    dialog.setDefaultSuffix(SuffixOf(dialog.selectedNameFilter()));
    // The dialog is both the sender and the context, so the connection, and its lambda holding the
    // stack dialog by reference, ends with the dialog.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& f) { dialog.setDefaultSuffix(SuffixOf(f)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<prompts::LoadFilter> QtPrompts::ChooseLoadFilter() {
    FilterForm form(owner_);
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.Filter();
}

std::optional<std::string> QtPrompts::AskText(const std::string& text, const std::string& caption,
                                              const std::string& initial) {
    QInputDialog dialog(owner_);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(Shown(caption));
    dialog.setLabelText(Shown(text));
    dialog.setTextValue(QString::fromStdString(initial));
    // An accepted empty field gives an empty string, which is distinct from nullopt for Cancel.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

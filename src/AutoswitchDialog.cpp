/*
 * Edits a copy of the rules. ShowRules always redraws the table whole from rules_, so table row i
 * is rules_.Rules[i]; AddRule and RemoveRule change rules_ first and redraw after. The default
 * profile is kept only in its box and is merged in by Rules(). Before anything is appended, the
 * new-rule controls check the unit text with SerialOf and the whole rule with session::RuleError.
 * OK passes the merged rules to session::WriteRules and closes only when no error comes back.
 */
#include "AutoswitchDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "prompts/Prompts.h"
#include "session/UnitState.h"

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

AutoswitchDialog::AutoswitchDialog(prompts::Prompts& prompts, std::string rulesPath,
                                   session::SwitchRules rules,
                                   const std::vector<std::string>& profiles,
                                   const std::vector<std::uint32_t>& serials, QWidget* parent)
    : QDialog(parent), prompts_(prompts), path_(std::move(rulesPath)), rules_(std::move(rules)) {
    setObjectName("AutoswitchDialog");
    setWindowTitle("Per-game profiles");
    auto* hint = new QLabel(
        "While a game runs, the first rule that matches it puts its profile on the units it is "
        "for; when no rule matches, the default profile is put on them.",
        this);
    hint->setObjectName("lbl_RulesHint");
    hint->setWordWrap(true);

    // The four columns match the cells ShowRules fills; cells are read-only, and every change goes
    // through the add and remove controls.
    tbl_Rules = new QTableWidget(0, 4, this);
    tbl_Rules->setObjectName("tbl_Rules");
    tbl_Rules->setHorizontalHeaderLabels({"Kind", "Process or pattern", "Profile", "Unit"});
    tbl_Rules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbl_Rules->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbl_Rules->setSelectionMode(QAbstractItemView::SingleSelection);
    tbl_Rules->verticalHeader()->setVisible(false);
    tbl_Rules->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    btn_RuleRemove = new QPushButton("Remove", this);
    btn_RuleRemove->setObjectName("btn_RuleRemove");

    // A new rule: its kind, what it matches, its profile and its unit.
    auto* add = new QGroupBox("New rule", this);
    add->setObjectName("gb_NewRule");
    cb_RuleKind = new QComboBox(add);
    cb_RuleKind->setObjectName("cb_RuleKind");
    cb_RuleKind->addItems({"Process", "Pattern"});
    le_RuleText = new QLineEdit(add);
    le_RuleText->setObjectName("le_RuleText");
    cb_RuleProfile = new QComboBox(add);
    cb_RuleProfile->setObjectName("cb_RuleProfile");
    for (const std::string& name : profiles)
        cb_RuleProfile->addItem(Text(name));
    cb_RuleUnit = new QComboBox(add);
    cb_RuleUnit->setObjectName("cb_RuleUnit");
    // Editable so the serial of a unit that is not connected can be typed; NoInsert keeps typed
    // text out of the list, and AddRule reads currentText.
    cb_RuleUnit->setEditable(true);
    cb_RuleUnit->setInsertPolicy(QComboBox::NoInsert);
    cb_RuleUnit->addItem(AnyUnitText);
    for (const std::uint32_t serial : serials)
        cb_RuleUnit->addItem(Text(session::SerialText(serial)));
    btn_RuleAdd = new QPushButton("Add", add);
    btn_RuleAdd->setObjectName("btn_RuleAdd");
    auto* addForm = new QFormLayout(add);
    auto* what = new QHBoxLayout();
    what->addWidget(cb_RuleKind);
    what->addWidget(le_RuleText, 1);
    addForm->addRow("Match:", what);
    addForm->addRow("Profile:", cb_RuleProfile);
    addForm->addRow("Unit:", cb_RuleUnit);
    addForm->addRow(QString(), btn_RuleAdd);
    // The placeholder follows the kind box, where index 0 is Process and 1 is Pattern.
    const auto placeholder = [this] {
        le_RuleText->setPlaceholderText(cb_RuleKind->currentIndex() == 0
                                            ? "a process name, such as acc"
                                            : "a pattern over the command line, such as "
                                              "*AssettoCorsa*.exe*");
    };
    placeholder();
    connect(cb_RuleKind, &QComboBox::currentIndexChanged, this, placeholder);

    // The default: none, a profile of the store, or the one the file names.
    cb_DefaultProfile = new QComboBox(this);
    cb_DefaultProfile->setObjectName("cb_DefaultProfile");
    cb_DefaultProfile->addItem(NoDefaultText, QString());
    // A default named by the file but not among the offered profiles is appended, so opening and
    // accepting the dialog keeps it.
    std::vector<std::string> defaults = profiles;
    if (!rules_.Default.empty() &&
        std::find(defaults.begin(), defaults.end(), rules_.Default) == defaults.end())
        defaults.push_back(rules_.Default);
    for (const std::string& name : defaults)
        cb_DefaultProfile->addItem(Text(name), Text(name));
    // findData gives -1 when the default is not listed; std::max turns that into the (none) entry
    // at index 0.
    cb_DefaultProfile->setCurrentIndex(
        std::max(0, cb_DefaultProfile->findData(Text(rules_.Default))));
    // An empty default always selects (none), whichever entry findData matched.
    if (rules_.Default.empty()) cb_DefaultProfile->setCurrentIndex(0);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btn_RulesOk = buttons->button(QDialogButtonBox::Ok);
    btn_RulesOk->setObjectName("btn_RulesOk");
    btn_RulesCancel = buttons->button(QDialogButtonBox::Cancel);
    btn_RulesCancel->setObjectName("btn_RulesCancel");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(tbl_Rules, 1);
    auto* removeRow = new QHBoxLayout();
    removeRow->addStretch(1);
    removeRow->addWidget(btn_RuleRemove);
    layout->addLayout(removeRow);
    layout->addWidget(add);
    auto* defaultForm = new QFormLayout();
    defaultForm->addRow("Default profile:", cb_DefaultProfile);
    layout->addLayout(defaultForm);
    layout->addWidget(buttons);
    resize(620, 480);

    connect(btn_RuleAdd, &QPushButton::clicked, this, [this] { AddRule(); });
    connect(le_RuleText, &QLineEdit::returnPressed, this, [this] { AddRule(); });
    connect(btn_RuleRemove, &QPushButton::clicked, this, [this] { RemoveRule(); });
    connect(tbl_Rules, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &AutoswitchDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AutoswitchDialog::reject);
    ShowRules();
}

// The default comes from the selected entry's data, not its text, so (none) yields an empty name.
session::SwitchRules AutoswitchDialog::Rules() const {
    session::SwitchRules rules = rules_;
    rules.Default = cb_DefaultProfile->currentData().toString().toStdString();
    return rules;
}

// Eight hex digits is the most a 32-bit serial holds, so toUInt cannot overflow: "2a" gives 42,
// "ffffffff" gives 4294967295, and nine digits set ok false. Blank text or "any" in any case means
// no serial, with ok true.
std::optional<std::uint32_t> AutoswitchDialog::SerialOf(const QString& text, bool& ok) {
    const QString t = text.trimmed();
    ok = true;
    if (t.isEmpty() || t.compare(AnyUnitText, Qt::CaseInsensitive) == 0) return std::nullopt;
    ok = t.size() <= 8 && std::all_of(t.begin(), t.end(), [](QChar c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
    if (!ok) return std::nullopt;
    return t.toUInt(nullptr, 16);
}

void AutoswitchDialog::AddRule() {
    // The unit is checked first, so a bad serial is reported even when the match text is also
    // empty.
    bool serialOk = false;
    const QString unit = cb_RuleUnit->currentText();
    const auto serial = SerialOf(unit, serialOk);
    if (!serialOk) {
        prompts_.Message("\"" + unit.trimmed().toStdString() +
                         "\" is not a unit's serial (hexadecimal, such as 002A).");
        return;
    }
    session::SwitchRule rule;
    const std::string text = le_RuleText->text().trimmed().toStdString();
    (cb_RuleKind->currentIndex() == 0 ? rule.Process : rule.Pattern) = text;
    rule.Profile = cb_RuleProfile->currentText().toStdString();
    rule.Serial = serial;
    if (text.empty()) {
        prompts_.Message(cb_RuleKind->currentIndex() == 0 ? "The rule needs a process name."
                                                          : "The rule needs a pattern.");
        return;
    }
    // session::RuleError is the last check; a non-empty result is shown and nothing is appended.
    if (const auto error = session::RuleError(rule)) {
        prompts_.Message("The rule cannot be added: " + *error + ".");
        return;
    }
    rules_.Rules.push_back(std::move(rule));
    le_RuleText->clear();
    ShowRules();
    // ShowRules cleared the selection, so the new last row is selected here.
    tbl_Rules->selectRow(tbl_Rules->rowCount() - 1);
}

void AutoswitchDialog::RemoveRule() {
    const int row = tbl_Rules->currentRow();
    // No current row (-1) or an index past the rules does nothing.
    if (row < 0 || row >= static_cast<int>(rules_.Rules.size())) return;
    rules_.Rules.erase(rules_.Rules.begin() + row);
    ShowRules();
}

void AutoswitchDialog::ShowRules() {
    // Rebuilt from rules_ each time, so row order always matches rule order, which RemoveRule
    // relies on.
    tbl_Rules->clearContents();
    tbl_Rules->setRowCount(static_cast<int>(rules_.Rules.size()));
    for (std::size_t i = 0; i < rules_.Rules.size(); ++i) {
        const session::SwitchRule& r = rules_.Rules[i];
        // A rule whose Process is empty is shown as a pattern rule.
        const bool process = !r.Process.empty();
        const QStringList cells{process ? "Process" : "Pattern",
                                Text(process ? r.Process : r.Pattern), Text(r.Profile),
                                r.Serial ? Text(session::SerialText(*r.Serial)) : AnyUnitText};
        for (int c = 0; c < cells.size(); ++c)
            tbl_Rules->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
    }
    tbl_Rules->resizeColumnToContents(0);
    tbl_Rules->clearSelection();
    // Clearing the current cell as well leaves currentRow at -1, so Remove removes nothing until a
    // row is chosen again.
    tbl_Rules->setCurrentCell(-1, -1);
    UpdateButtons();
}

void AutoswitchDialog::UpdateButtons() {
    // Remove is enabled only while a row is selected.
    btn_RuleRemove->setEnabled(!tbl_Rules->selectedItems().isEmpty());
}

void AutoswitchDialog::accept() {
    // Writes Rules(), chosen default included; on an error the message is shown and the dialog
    // stays open with the edits kept.
    if (const auto error = session::WriteRules(path_, Rules())) {
        prompts_.Message("The rules were not saved: " + *error);
        return;
    }
    QDialog::accept();
}

// The per-game rules as the user edits them: the rules in a table (first match wins, as in
// the file), a rule added from its kind, text, profile and unit, the selected rule removed,
// and the default profile. OK writes the rule file whole (an error keeps the dialog open);
// Cancel leaves it as it was. The window opens it only on a file it could read, so a file
// with mistakes typed by hand is never replaced by what the dialog understood of it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/Autoswitch.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace prompts {
class Prompts;
}

// What the unit box offers for every unit.
inline constexpr const char* AnyUnitText = "any";
// The default box's entry for no default profile.
inline constexpr const char* NoDefaultText = "(none)";

class AutoswitchDialog : public QDialog {
  public:
    // The rules `rules` read from `rulesPath`; `profiles` are offered for a rule and as the
    // default, `serials` (the connected units') for the unit. `prompts` must outlive it.
    AutoswitchDialog(prompts::Prompts& prompts, std::string rulesPath, session::SwitchRules rules,
                     const std::vector<std::string>& profiles,
                     const std::vector<std::uint32_t>& serials, QWidget* parent = nullptr);

    // The rules as the dialog shows them (the default as chosen).
    session::SwitchRules Rules() const;
    // Writes the rules; the dialog closes only when they were written.
    void accept() override;

    // The serial a unit box's text names: none for "any" (or nothing typed); `ok` false for
    // a text that is no serial (1 to 8 hexadecimal digits).
    static std::optional<std::uint32_t> SerialOf(const QString& text, bool& ok);

    // --- controls (each also carries its name as objectName) ---
    QTableWidget* tbl_Rules = nullptr;
    QComboBox* cb_RuleKind = nullptr;  // "Process", "Pattern"
    QLineEdit* le_RuleText = nullptr;
    QComboBox* cb_RuleProfile = nullptr;
    QComboBox* cb_RuleUnit = nullptr;  // "any", the connected units' serials, or typed
    QPushButton* btn_RuleAdd = nullptr;
    QPushButton* btn_RuleRemove = nullptr;
    QComboBox* cb_DefaultProfile = nullptr;
    QPushButton* btn_RulesOk = nullptr;
    QPushButton* btn_RulesCancel = nullptr;

  private:
    void AddRule();
    void RemoveRule();
    void ShowRules();
    void UpdateButtons();

    prompts::Prompts& prompts_;
    std::string path_;
    session::SwitchRules rules_;
};

// Every text the window shows its users, in one table: the session reports typed outcomes
// and events, and the window words them here.
#pragma once

#include <string>

inline constexpr const char* MainFormTitle = "Korvelax - Trimdeck - v1.0";
inline constexpr const char* ConnectText = "Please connect a Korvelax device to computer.";
inline constexpr const char* UnstoredLabelText = "\u25CF Changes not stored in the unit";

// A file dialog's settings: its filter ("description|pattern|...") and preset name.
struct FileDialogSettings {
    std::string Filter;
    std::string FileName;
};
inline const FileDialogSettings FirmwareFileDialog{"bin (*.bin)|*.bin|All files (*.*)|*.*", ""};
inline const FileDialogSettings SaveSettingsDialog{"Config XML (*.xml)|*.xml|All files (*.*)|*.*",
                                                   ""};
inline const FileDialogSettings OpenSettingsDialog{"Config XML (*.xml)|*.xml|All files (*.*)|*.*",
                                                   "*.xml"};

// What the unit's answers show.
inline constexpr const char* SavedText = "Settings successfully saved to Pedal";
inline constexpr const char* LoadedText = "Settings successfully loaded from Pedal";
// The warning of a unit that runs another firmware build (%1: its build, %2: the one this
// program works with).
inline constexpr const char* BuildWarningText =
    "FW Build Number is not correct!!\r\nCurrent FW: %1\r\nRequired Build Num: %2";

// The texts an operation shows when its unit went away while a dialog was open.
inline constexpr const char* UnitGoneLoadText =
    "The pedal unit was disconnected while the file was being loaded. Nothing was loaded.";
inline constexpr const char* UnitGoneUpdateText =
    "The pedal unit was disconnected before the update could start. Nothing was sent.";
inline constexpr const char* UnitGoneDuringUpdateText =
    "The pedal unit was disconnected during the firmware update. The update did not finish.";
inline constexpr const char* UnitGoneProfileText =
    "The pedal unit was disconnected while the profile was being saved. Nothing was saved.";
inline constexpr const char* UnitGoneResetText =
    "The pedal unit was disconnected while the question was open. Nothing was reset.";
inline constexpr const char* NoUnitText = "No pedal unit is connected.";

// The questions about settings in force on a unit but not stored in it: a unit that restarts
// or loses power goes back to what it has stored.
inline constexpr const char* UnstoredCaption = "Settings not stored";
inline constexpr const char* UnstoredBeforeCloseText =
    "The settings in use on %s are not stored in the unit. A unit that restarts or is "
    "unplugged goes back to its stored settings.\r\nStore them in the unit before closing?";
inline constexpr const char* UnstoredBeforeUpdateText =
    "The settings in use on %s are not stored in the unit. The update restarts the unit, "
    "which then goes back to its stored settings.\r\nStore them in the unit before the update?";
// What is said of units asked to store whose acknowledgement did not come.
inline constexpr const char* StoreNotConfirmedText =
    "%s did not confirm the store in time: the settings in use may not be stored in the unit.";
inline constexpr const char* StoreUnitGoneText =
    "%s was disconnected before it confirmed the store: the settings in use may not be stored "
    "in the unit.";

// The confirmation before every setting goes back to its default.
inline constexpr const char* ResetCaption = "Reset to default";
inline constexpr const char* ResetQuestionText =
    "Put every setting of the three pedals back to its default, the calibration (rest and "
    "press positions) included?\r\nThe unit keeps its stored settings until they are stored "
    "again.";

// What a front end shows: while it puts a unit's settings into its controls, the handlers of
// those controls run as if the user edited them; the session, not each front end, decides
// what such a refresh may send.
#include <algorithm>

#include "session/SessionCore.h"

namespace session {

ShownSettings::~ShownSettings() {
    if (session_) session_->EndShown(id_);
}

ShownSettings SessionCore::ShowSettings(UnitId unit, Echo echo) {
    shown_.push_back({++lastShown_, unit, echo});
    return ShownSettings(*this, lastShown_);
}

void SessionCore::EndShown(std::uint64_t id) {
    std::erase_if(shown_, [&](const Shown& s) { return s.Id == id; });
}

std::optional<Echo> SessionCore::ShownEcho(UnitId unit) const {
    std::optional<Echo> echo;
    for (const Shown& s : shown_)
        if (s.Unit == unit && (!echo || s.How == Echo::None)) echo = s.How;
    return echo;
}

bool SessionCore::SettingsShown(UnitId unit) const {
    return ShownEcho(unit).has_value();
}

}  // namespace session

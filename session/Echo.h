// How settings a front end is showing may be sent again (Session::ShowSettings).
#pragma once

namespace session {

enum class Echo {
    None,   // nothing is sent: what is shown is what the unit holds or was just sent
    Known,  // a pedal's channel is sent again as it is, once the unit's own settings are known
};

}  // namespace session

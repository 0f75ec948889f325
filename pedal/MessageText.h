// One line of plain text per protocol message, for the protocol trace: the code, its name and
// the fields it carries, decoded as the host reads them. Pure.
#pragma once

#include <string>

#include "pedal/Commands.h"

namespace pedal {

// Who wrote the message: the same code means different things in the two directions
// (code 4 from the host asks for the settings; from the unit it carries one channel's).
enum class Sender { Host, Unit };

// "3 SendConfig ch=1 calib=0..65535 deadzone=0..10000 limit=1000 curve=1 exponent=31267";
// an unknown code gives its number and "?".
std::string DescribeMessage(MessageView message, Sender from);

}  // namespace pedal

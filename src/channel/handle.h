// The dispatcher: routes a request by its "op" to the operation of that name.
#pragma once

#include "channel/json.h"

namespace channel {

// One reply for one request; never fails.
Reply handle(const Request& request);

// "permissions": whether events may be posted and windows captured, asking the user on request.
Reply handlePermissions(const Request& request);

}  // namespace channel

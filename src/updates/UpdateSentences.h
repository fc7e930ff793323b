#pragma once

#include "platform/update/UpdateError.h"

#include <QString>

namespace UpdateSentences
{

// The maker's site as the sentences name it; "{site}/kivo" is Kivo's download page.
QString site();

// One sentence for any failure of the updater or the network under it: what happened,
// that nothing changed, and the one fix, ending with the error's domain word and code
// in brackets. Never fails.
QString humanReason(const platform::update::UpdateError& error);

} // namespace UpdateSentences

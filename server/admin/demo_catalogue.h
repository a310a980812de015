#pragma once

#include "base/result.h"
#include "server/store/store.h"

namespace server {

/// Fills an empty catalogue with a few demo items whose pictures are drawn in code (PNG, as
/// Base64). Leaves a catalogue that has items alone, so restarting with --demo adds nothing.
/// Returns how many items were added.
base::Result<int> seedDemoCatalogue(Store& store);

} // namespace server

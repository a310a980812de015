#pragma once

#include "base/canvas.h"

// The painter lives in base/ so that the service draws its demo pictures with it too.
namespace assets {
using namespace base::paint;
} // namespace assets

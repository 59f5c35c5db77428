// The error value of the data sources and of the imports built on them: the
// common one.
#pragma once

#include "platform/error/error.hpp"

namespace zeltra::datasource {

using zeltra::Error;
using zeltra::Result;

}  // namespace zeltra::datasource

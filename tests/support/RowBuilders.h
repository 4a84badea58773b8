// The row builders of the tests: those of the sample databases.
#pragma once

#include "sample/RowBuilders.h"

namespace testsupport {

using namespace sample;

}  // namespace testsupport

// The schema build run.
#include "schema/SchemaBuild.h"

namespace schema {

bool SysTillDBMods_Update() { return true; }

}  // namespace schema

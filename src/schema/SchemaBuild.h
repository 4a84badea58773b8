// The schema build run: turns whatever local till database it finds into the
// current layout, once at every start.
#pragma once

namespace schema {

// Creates what is missing and changes nothing that is current; returns the
// result of the last index statement, which nobody needs to look at.
bool SysTillDBMods_Update();

}  // namespace schema

// The schema build run: turns whatever local till database it finds into the
// current layout, once at every start.
//
// Invariants: the steps run in a fixed order (obsolete tables dropped, every
// catalogue table created in build order, the column changes, the index list)
// and none depends on the outcome of another: a failure shows its dialog and
// the run goes on; a catalogue check that did not answer (a lock, a deadlock,
// a time-out at every attempt) changes nothing on its object, says so in one
// WARNING line and the run goes on. Every decision is a fresh catalogue query,
// so the run keeps no state and changes nothing on an up-to-date database
// except the work table TempPURXPODetPrice, which is dropped and created again
// empty, its indexes with it, in one transaction: a work table that cannot be
// made again (a full disk) stays as it was.
#pragma once

#include "schema/SchemaRoutines.h"

namespace schema {

// Creates what is missing and changes nothing that is current. True when every
// column change and index went through (the tables' steps are true in every
// case); a failed step shows its dialog, a check that did not answer its
// WARNING line, and the run goes on.
[[nodiscard]] bool SysTillDBMods_Update();
// The same run through the given routines.
[[nodiscard]] bool SysTillDBMods_Update(SchemaRoutines& routines);

// The index list step alone; true when every index is in place. An entry whose
// name repeats an earlier entry's is never created: the name already belongs
// to the index defined first.
[[nodiscard]] bool SysTillDBMods_CreateIndexes(SchemaRoutines& routines);

}  // namespace schema

/*
 * Puts the two pattern calls into a copy of the registered backend table and registers it again,
 * keeping other slots.
 */
#include "verification/verification_register.h"

#include "tools/batch_backends.h"
#include "verification/combichem_batch.h"

void verification_register() {
    BatchBackends table = batch_backends_registered();
    table.auto_define_pattern = batch_auto_define_pattern;
    table.auto_verify_pattern = batch_auto_verify_pattern;
    batch_backends_register(table);
}

/*
 * Puts import_tsv into a copy of the service table and registers that.
 */
#include "data/data_import_register.h"

#include "data/io_pipe.h"
#include "data/services.h"

void data_import_register() {
    DataServices table = data_services_registered();
    table.import_tsv = import_tsv;
    data_services_register(table);
}

#pragma once
// Start-up registration of the foreign-format readers in the data layer's
// service table (the text-spectrum reader used when a data set is read from
// a .tsv table).
void data_import_register();

#include "chemistry/chemistry_register.h"

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msInterface.h"
#include "data/services.h"

void chemistry_register() {
    // The built-in periodic table is filled on its first use (once, from
    // any thread), not with the start of every window.
    DataServices table = data_services_registered();
    table.formula_monoisotopic_mass = &formula_monoisotopic_mass;
    table.mass_has_sum_formula = &mass_has_sum_formula;
    data_services_register(table);
}

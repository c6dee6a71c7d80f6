/*
 * One process-wide table held by value; registering swaps it whole and returns the old one for
 * restoring.
 */
#include "forms/form_services.h"

namespace {

FormDataServices g_services{};

}  // namespace

FormDataServices form_data_services_register(const FormDataServices& services) {
    const FormDataServices old = g_services;
    g_services = services;
    return old;
}

FormDataServices form_data_services() { return g_services; }

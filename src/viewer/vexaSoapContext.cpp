/*
 * Frees managed objects, then remaining data, then the context both steps need.
 */
#include "viewer/vexaSoapContext.h"

#include "soapH.h"

SoapContextHolder::SoapContextHolder(int mode) : soap_(soap_new1(mode)) {}

SoapContextHolder::~SoapContextHolder() {
    if (!soap_) return;
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
}

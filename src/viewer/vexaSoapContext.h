#pragma once
// One gSOAP context, released on every path: the holder's end runs
// soap_destroy, soap_end and soap_free (which includes soap_done).
struct soap;

class SoapContextHolder {
public:
    // A fresh context in the mode flags (0: gSOAP's defaults); get() is
    // null when it could not be made.
    explicit SoapContextHolder(int mode = 0);
    ~SoapContextHolder();
    SoapContextHolder(const SoapContextHolder&) = delete;
    SoapContextHolder& operator=(const SoapContextHolder&) = delete;

    struct soap* get() const { return soap_; }

private:
    struct soap* soap_ = nullptr;
};

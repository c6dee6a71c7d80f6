#include "data/netcdf_runtime.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace netcdf_rt {

namespace {

constexpr const char kNetcdfDefaultLibrary[] = "libnetcdf.so.19";

// The entry points used, resolved together: all or none.
struct NetcdfEntries {
    decltype(&::nc_strerror) strerror_fn = nullptr;
    decltype(&::nc_open) open_fn = nullptr;
    decltype(&::nc_close) close_fn = nullptr;
    decltype(&::nc_inq_path) inq_path_fn = nullptr;
    decltype(&::nc_inq_type) inq_type_fn = nullptr;
    decltype(&::nc_inq_dimid) inq_dimid_fn = nullptr;
    decltype(&::nc_inq_dimlen) inq_dimlen_fn = nullptr;
    decltype(&::nc_inq_atttype) inq_atttype_fn = nullptr;
    decltype(&::nc_inq_attlen) inq_attlen_fn = nullptr;
    decltype(&::nc_get_att_text) get_att_text_fn = nullptr;
    decltype(&::nc_inq_varid) inq_varid_fn = nullptr;
    decltype(&::nc_inq_vartype) inq_vartype_fn = nullptr;
    decltype(&::nc_inq_varndims) inq_varndims_fn = nullptr;
    decltype(&::nc_get_vara_int) get_vara_int_fn = nullptr;
    decltype(&::nc_get_vara_double) get_vara_double_fn = nullptr;
    bool loaded = false;
};

std::string& netcdf_wanted_name() {
    static std::string name = kNetcdfDefaultLibrary;
    return name;
}

std::string& netcdf_missing_text() {
    static std::string text;
    return text;
}

template <class F>
bool netcdf_resolve(void* handle, const char* symbol, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, symbol));
    return *out != nullptr;
}

NetcdfEntries load_netcdf_entries() {
    NetcdfEntries e;
    const std::string& name = netcdf_wanted_name();
    void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* why = dlerror();
        netcdf_missing_text() = "netCDF library " + name + " not found: netCDF files can not be read" +
                                (why ? std::string(" (") + why + ")" : std::string());
        return e;
    }
    const bool all = netcdf_resolve(h, "nc_strerror", &e.strerror_fn) && netcdf_resolve(h, "nc_open", &e.open_fn) &&
                     netcdf_resolve(h, "nc_close", &e.close_fn) && netcdf_resolve(h, "nc_inq_path", &e.inq_path_fn) &&
                     netcdf_resolve(h, "nc_inq_type", &e.inq_type_fn) &&
                     netcdf_resolve(h, "nc_inq_dimid", &e.inq_dimid_fn) &&
                     netcdf_resolve(h, "nc_inq_dimlen", &e.inq_dimlen_fn) &&
                     netcdf_resolve(h, "nc_inq_atttype", &e.inq_atttype_fn) &&
                     netcdf_resolve(h, "nc_inq_attlen", &e.inq_attlen_fn) &&
                     netcdf_resolve(h, "nc_get_att_text", &e.get_att_text_fn) &&
                     netcdf_resolve(h, "nc_inq_varid", &e.inq_varid_fn) &&
                     netcdf_resolve(h, "nc_inq_vartype", &e.inq_vartype_fn) &&
                     netcdf_resolve(h, "nc_inq_varndims", &e.inq_varndims_fn) &&
                     netcdf_resolve(h, "nc_get_vara_int", &e.get_vara_int_fn) &&
                     netcdf_resolve(h, "nc_get_vara_double", &e.get_vara_double_fn);
    if (!all) {
        netcdf_missing_text() = "netCDF library " + name + " lacks a needed call: netCDF files can not be read";
        dlclose(h);
        return NetcdfEntries{};
    }
    e.loaded = true;  // kept loaded for the rest of the run
    return e;
}

std::mutex g_netcdf_mutex;
bool g_netcdf_tried = false;
NetcdfEntries g_netcdf_entries;

// The entries, loaded on the first ask after start or a change of name. A
// loaded library stays loaded, so entries handed out stay valid.
NetcdfEntries netcdf_entries() {
    std::lock_guard lock(g_netcdf_mutex);
    if (!g_netcdf_tried) {
        g_netcdf_entries = load_netcdf_entries();
        g_netcdf_tried = true;
    }
    return g_netcdf_entries;
}

}  // namespace

bool netcdf_library_loaded() { return netcdf_entries().loaded; }
const char* netcdf_library_name() {
    std::lock_guard lock(g_netcdf_mutex);
    return netcdf_wanted_name().c_str();
}
void netcdf_library_name_set(const char* name) {
    std::lock_guard lock(g_netcdf_mutex);
    netcdf_wanted_name() = name ? name : kNetcdfDefaultLibrary;
    g_netcdf_tried = false;
}

const char* nc_strerror(int status) {
    const NetcdfEntries e = netcdf_entries();
    if (status == kNetcdfLibraryMissing || !e.loaded) {
        std::lock_guard lock(g_netcdf_mutex);
        return netcdf_missing_text().c_str();
    }
    return e.strerror_fn(status);
}

// Each call goes to the library, or returns the missing status.
#define NETCDF_FORWARD(fn, ...)                         \
    const NetcdfEntries e = netcdf_entries();           \
    return e.loaded ? e.fn(__VA_ARGS__) : kNetcdfLibraryMissing

int nc_open(const char* path, int mode, int* ncid) { NETCDF_FORWARD(open_fn, path, mode, ncid); }
int nc_close(int ncid) { NETCDF_FORWARD(close_fn, ncid); }
int nc_inq_path(int ncid, std::size_t* length, char* path) { NETCDF_FORWARD(inq_path_fn, ncid, length, path); }
int nc_inq_type(int ncid, nc_type type, char* name, std::size_t* size) {
    NETCDF_FORWARD(inq_type_fn, ncid, type, name, size);
}
int nc_inq_dimid(int ncid, const char* name, int* dimid) { NETCDF_FORWARD(inq_dimid_fn, ncid, name, dimid); }
int nc_inq_dimlen(int ncid, int dimid, std::size_t* length) { NETCDF_FORWARD(inq_dimlen_fn, ncid, dimid, length); }
int nc_inq_atttype(int ncid, int varid, const char* name, nc_type* type) {
    NETCDF_FORWARD(inq_atttype_fn, ncid, varid, name, type);
}
int nc_inq_attlen(int ncid, int varid, const char* name, std::size_t* length) {
    NETCDF_FORWARD(inq_attlen_fn, ncid, varid, name, length);
}
int nc_get_att_text(int ncid, int varid, const char* name, char* text) {
    NETCDF_FORWARD(get_att_text_fn, ncid, varid, name, text);
}
int nc_inq_varid(int ncid, const char* name, int* varid) { NETCDF_FORWARD(inq_varid_fn, ncid, name, varid); }
int nc_inq_vartype(int ncid, int varid, nc_type* type) { NETCDF_FORWARD(inq_vartype_fn, ncid, varid, type); }
int nc_inq_varndims(int ncid, int varid, int* ndims) { NETCDF_FORWARD(inq_varndims_fn, ncid, varid, ndims); }
int nc_get_vara_int(int ncid, int varid, const std::size_t* start, const std::size_t* count, int* values) {
    NETCDF_FORWARD(get_vara_int_fn, ncid, varid, start, count, values);
}
int nc_get_vara_double(int ncid, int varid, const std::size_t* start, const std::size_t* count, double* values) {
    NETCDF_FORWARD(get_vara_double_fn, ncid, varid, start, count, values);
}

#undef NETCDF_FORWARD

}  // namespace netcdf_rt

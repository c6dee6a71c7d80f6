/*
 * Forwards a fixed set of netCDF calls to a shared library opened at run time. Each forwarding
 * function asks for the table of entry points, which makes the library load if needed, then calls
 * through its own copy of that table or returns the missing status. A successful load fills the
 * shared table in one step under a mutex, so threads see either the old table or the new one. The
 * error text function follows the same path but answers with the library's missing text when there
 * is nothing to call.
 */
#include "data/netcdf_runtime.h"

#include <mutex>
#include <string>

#include "platform/runtime_library.h"

namespace netcdf_rt {

namespace {

// The entry points used, resolved together: all or none.
struct NetcdfEntries {
    // The leading :: picks the declarations of netcdf.h rather than this namespace's functions of
    // the same names. decltype does not evaluate its operand, so these lines take the exact
    // signatures without needing the symbols at link time.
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
    // Set only after every pointer above has been resolved; a default-made table therefore reads
    // as "library missing".
    bool loaded = false;
};

plat::RuntimeLibrary& netcdf_library() {
    // A function-local static is built on first use, once even when several threads arrive
    // together.
    static plat::RuntimeLibrary library("libnetcdf.so.19", "netCDF", "netCDF files can not be read");
    return library;
}

std::mutex g_netcdf_mutex;
NetcdfEntries g_netcdf_entries;  // of the library loaded last

bool resolve_netcdf(void* h) {
    using plat::runtime_symbol;
    NetcdfEntries e;
    // The && chain stops at the first symbol that is not found. A new entry point needs a field
    // above, a line here and a forwarding function below.
    const bool all = runtime_symbol(h, "nc_strerror", &e.strerror_fn) && runtime_symbol(h, "nc_open", &e.open_fn) &&
                     runtime_symbol(h, "nc_close", &e.close_fn) && runtime_symbol(h, "nc_inq_path", &e.inq_path_fn) &&
                     runtime_symbol(h, "nc_inq_type", &e.inq_type_fn) &&
                     runtime_symbol(h, "nc_inq_dimid", &e.inq_dimid_fn) &&
                     runtime_symbol(h, "nc_inq_dimlen", &e.inq_dimlen_fn) &&
                     runtime_symbol(h, "nc_inq_atttype", &e.inq_atttype_fn) &&
                     runtime_symbol(h, "nc_inq_attlen", &e.inq_attlen_fn) &&
                     runtime_symbol(h, "nc_get_att_text", &e.get_att_text_fn) &&
                     runtime_symbol(h, "nc_inq_varid", &e.inq_varid_fn) &&
                     runtime_symbol(h, "nc_inq_vartype", &e.inq_vartype_fn) &&
                     runtime_symbol(h, "nc_inq_varndims", &e.inq_varndims_fn) &&
                     runtime_symbol(h, "nc_get_vara_int", &e.get_vara_int_fn) &&
                     runtime_symbol(h, "nc_get_vara_double", &e.get_vara_double_fn);
    // A partial table is dropped with the local e, leaving the shared one untouched.
    if (!all) return false;
    e.loaded = true;
    // The lock covers just the copy, after the symbol lookups are done.
    std::lock_guard lock(g_netcdf_mutex);
    g_netcdf_entries = e;
    return true;
}

// The entries, loaded on the first ask after start or a change of name
// (not loaded while the wanted library is missing).
NetcdfEntries netcdf_entries() {
    // The load result decides, not the shared table: after a change to a name that cannot be
    // loaded, that table may still hold the previous library's pointers.
    if (!netcdf_library().load(resolve_netcdf)) return NetcdfEntries{};
    std::lock_guard lock(g_netcdf_mutex);
    return g_netcdf_entries;
}

}  // namespace

bool netcdf_library_loaded() { return netcdf_entries().loaded; }
const char* netcdf_library_name() {
    // One string per thread keeps the returned pointer valid after the return, until the same
    // thread asks again.
    thread_local std::string name;
    name = netcdf_library().file_name();
    return name.c_str();
}
// An ncid has meaning only to the library that issued it, so change the name while no file is
// open.
void netcdf_library_name_set(const char* name) { netcdf_library().file_name_set(name); }

const char* nc_strerror(int status) {
    const NetcdfEntries e = netcdf_entries();
    // The missing status is tested first because it is this wrapper's own code (-20001), which
    // must not reach the library even if it has loaded since.
    if (status == kNetcdfLibraryMissing || !e.loaded) {
        thread_local std::string text;
        text = netcdf_library().missing_text();
        return text.c_str();
    }
    return e.strerror_fn(status);
}

// Each call goes to the library, or returns the missing status.
#define NETCDF_FORWARD(fn, ...)                         \
    const NetcdfEntries e = netcdf_entries();           \
    return e.loaded ? e.fn(__VA_ARGS__) : kNetcdfLibraryMissing

// When the library is missing, the call returns before anything is written, so output arguments
// such as ncid keep their former values.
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
// netCDF adds no terminating zero here; callers size the buffer from nc_inq_attlen and end the
// text themselves.
int nc_get_att_text(int ncid, int varid, const char* name, char* text) {
    NETCDF_FORWARD(get_att_text_fn, ncid, varid, name, text);
}
int nc_inq_varid(int ncid, const char* name, int* varid) { NETCDF_FORWARD(inq_varid_fn, ncid, name, varid); }
int nc_inq_vartype(int ncid, int varid, nc_type* type) { NETCDF_FORWARD(inq_vartype_fn, ncid, varid, type); }
int nc_inq_varndims(int ncid, int varid, int* ndims) { NETCDF_FORWARD(inq_varndims_fn, ncid, varid, ndims); }
// start and count are arrays with one entry per dimension of the variable, the number that
// nc_inq_varndims reports.
int nc_get_vara_int(int ncid, int varid, const std::size_t* start, const std::size_t* count, int* values) {
    NETCDF_FORWARD(get_vara_int_fn, ncid, varid, start, count, values);
}
int nc_get_vara_double(int ncid, int varid, const std::size_t* start, const std::size_t* count, double* values) {
    NETCDF_FORWARD(get_vara_double_fn, ncid, varid, start, count, values);
}

#undef NETCDF_FORWARD

}  // namespace netcdf_rt

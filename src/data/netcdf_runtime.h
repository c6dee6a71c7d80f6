#pragma once
// The netCDF calls of the MS readers. The library is loaded on the first
// call (when a netCDF file is first opened), not with the program: it brings
// many libraries of its own. Without it every call returns
// kNetcdfLibraryMissing, and netcdf_rt::nc_strerror says which library is
// missing.
#include <netcdf.h>

#include <cstddef>

namespace netcdf_rt {

// The status of a call while the library cannot be loaded.
inline constexpr int kNetcdfLibraryMissing = -20001;

// True once the library is loaded (loads it on the first ask).
bool netcdf_library_loaded();
// The file name loaded: the Debian library unless a test named another one.
const char* netcdf_library_name();
// Tests: the library to load from the next call on (null: the default).
void netcdf_library_name_set(const char* name);

const char* nc_strerror(int status);
int nc_open(const char* path, int mode, int* ncid);
int nc_close(int ncid);
int nc_inq_path(int ncid, std::size_t* length, char* path);
int nc_inq_type(int ncid, nc_type type, char* name, std::size_t* size);
int nc_inq_dimid(int ncid, const char* name, int* dimid);
int nc_inq_dimlen(int ncid, int dimid, std::size_t* length);
int nc_inq_atttype(int ncid, int varid, const char* name, nc_type* type);
int nc_inq_attlen(int ncid, int varid, const char* name, std::size_t* length);
int nc_get_att_text(int ncid, int varid, const char* name, char* text);
int nc_inq_varid(int ncid, const char* name, int* varid);
int nc_inq_vartype(int ncid, int varid, nc_type* type);
int nc_inq_varndims(int ncid, int varid, int* ndims);
int nc_get_vara_int(int ncid, int varid, const std::size_t* start, const std::size_t* count, int* values);
int nc_get_vara_double(int ncid, int varid, const std::size_t* start, const std::size_t* count, double* values);

}  // namespace netcdf_rt

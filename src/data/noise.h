#pragma once
// Noise estimates of 1D and 2D spectra and the largest point of a region.
//
// Regions are given in ppm: a, b bound axis 1 of a 2D spectrum (rows), c, d
// the only axis of a 1D spectrum or axis 2 of a 2D one (columns), each pair
// as (higher ppm, lower ppm). The noise level of a set of points is
// mean + factor x population standard deviation. Failures (unreadable data,
// no memory, fewer than 4 points) give 0 without a message of their own.
//
// The region functions change header->reduced_size for one read and write
// header->YMAX_p: one data set is measured by one thread at a time.
#include <cstdint>
#include <span>

struct SpectrumHeader;

// fd: the open 2D data file, or -1 to open and close it here. With preferMax
// the region's largest point is returned when it lies above the noise level.
double data_region_noise(SpectrumHeader* dataset, float a, float b, float c, float d,
                         int positive_only, double factor, int fd, int prefer_max);

// The same; points (empty: read here) are the SI[0] points of a 1D data set
// that the caller already holds.
double data_region_noise_ex(SpectrumHeader* dataset, std::span<const std::int32_t> points,
                            float a, float b, float c, float d, int positive_only,
                            double factor, int fd, int prefer_max);

// 1D with the caller's SI[0] points.
double data_region_noise_buf(SpectrumHeader* dataset, std::span<const std::int32_t> points,
                             float c, float d, int positive_only, double factor,
                             int prefer_max);

// A noise level as an int: its integer part, range-checked (a level beyond
// the int range gives the nearest end, NaN 0), never cast unchecked.
int noise_level_as_int(double level);

// Noise of a 2D spectrum: the larger of two corner regions (a tenth of each
// axis), measured positive-only with preferMax.
int spectrum_corner_noise(SpectrumHeader* dataset, int fd, double factor);

// Noise level of the 1D points from 3 % to 5 % of the spectrum (SI[0] / 100
// = k: 2k points from index 3k); 0 below 100 points.
int spectrum_edge_noise_level(const SpectrumHeader* dataset, std::span<const std::int32_t> points,
                              double factor);

// Largest point of the region (0 when it cannot be read or holds fewer than
// 4 points).
int data_region_max(SpectrumHeader* dataset, float a, float b, float c, float d, int fd);

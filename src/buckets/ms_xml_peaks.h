#pragma once
// The XML peak-list readers live in data/ms_xml_peaks.h.
#include "data/ms_xml_peaks.h"

#pragma once
// The file-replacement helper lives in the platform folder so that every
// folder can use it; this header keeps the toolkit spelling working.
#include "platform/file_replace.h"

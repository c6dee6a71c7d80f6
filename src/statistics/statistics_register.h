#pragma once
// The statistics tool's start-up registration: the viewer-service slots its
// functions fill.
void statistics_register();

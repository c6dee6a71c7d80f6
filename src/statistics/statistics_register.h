#pragma once
// The statistics tool's start-up registration: the batch back-end it fills.
void statistics_register();

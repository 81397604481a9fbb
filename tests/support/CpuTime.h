#pragma once
// The processor time this process has used so far, in seconds, for tests
// that show a loop idles (std::clock counts wall time on Windows).

double ProcessCpuSeconds();

// The figures line while a test runs: after each slot, the requests per second and the
// p50 and p99 latency of the last second; during a warm-up, that nothing is counted. The
// test's end sets the final line (run control). Window thread only.
#pragma once

// A test starts: the line is empty, or says that the warm-up runs; nothing of the last
// test is kept.
void StartLiveFigures(bool warmup);

// A slot of the running test arrived and is in appState's slot lists (a warm-up slot is
// not): the line shows the last second, or the warm-up. It stays as it is when the
// worker's latency was stored after a later slot; that slot's sample follows.
void ShowLiveFigures(bool warmupSlot);

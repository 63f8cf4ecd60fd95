// Composition analyzers meas[23..41]: two groups sampled every 0.1 h
// (single-precision period) and every 0.25 h. A sample is reported at the
// next instant of its group with fresh noise, then held: a dead time of one
// period.
#include "disturbances/random.h"
#include "model/evaluation.h"

namespace plant {
namespace {

constexpr int kAnalyzed = 19;
constexpr int kGroup1 = 14;  // analyzer values 1..14, the rest are group 2
constexpr double kPeriod1 = double(0.1f);
constexpr double kPeriod2 = 0.25;

struct Source {
  int stream;
  int component;
};
// Reactor feed (stream 7), purge (stream 10), stripper product (stream 13).
constexpr Source kSource[kAnalyzed] = {
    {7, 1},  {7, 2},  {7, 3},  {7, 4},  {7, 5},  {7, 6},  {10, 1}, {10, 2}, {10, 3}, {10, 4},
    {10, 5}, {10, 6}, {10, 7}, {10, 8}, {13, 4}, {13, 5}, {13, 6}, {13, 7}, {13, 8}};

void report_and_sample(DataStore& store, const OneBased<double, kAnalyzed>& input, int first,
                       int last) {
  ProcessBlock& pb = store.process_block;
  double& seed = noise_generator(store);
  const double scale = store.options.analyzer_noise_scale;
  for (int j = first; j <= last; ++j) {
    double& reading = store.meas[22 + j];
    reading = pb.analyzer_hold[j];
    reading = add_scaled_noise(seed, reading, pb.noise_sigma[22 + j], scale);  // 0: as taken
    pb.analyzer_hold[j] = input[j];
  }
}

}  // namespace

void run_analyzers(DataStore& store, double time) {
  ProcessBlock& pb = store.process_block;
  OneBased<double, kAnalyzed> input;
  for (int j = 1; j <= kAnalyzed; ++j)
    input[j] = 100.0 * pb.stream_fraction[kSource[j - 1].stream][kSource[j - 1].component];

  if (time == 0.0) {
    for (int j = 1; j <= kAnalyzed; ++j) {
      pb.analyzer_hold[j] = input[j];
      store.meas[22 + j] = input[j];
    }
    pb.next_sample_time_1 = kPeriod1;
    pb.next_sample_time_2 = kPeriod2;
  }
  if (time >= pb.next_sample_time_1) {
    report_and_sample(store, input, 1, kGroup1);
    pb.next_sample_time_1 = pb.next_sample_time_1 + kPeriod1;
  }
  if (time >= pb.next_sample_time_2) {
    report_and_sample(store, input, kGroup1 + 1, kAnalyzed);
    pb.next_sample_time_2 = pb.next_sample_time_2 + kPeriod2;
  }
}

}  // namespace plant

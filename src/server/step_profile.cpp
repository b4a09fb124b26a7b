/*
 * Sorts step durations and start-to-start gaps into logarithmic histograms, and sums the same
 * steps per second and in a short list of the longest. The recorder feeds it: after a step it
 * reads the server's running totals, subtracts those of its previous reading and passes the
 * difference on as that step's work. Whatever is counted between two steps therefore falls to the
 * later one. Quantiles and over-limit counts are read back from the histograms, so they are
 * rounded to bucket bounds, while the maxima are exact.
 */
#include "server/step_profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/net/network_server.h"

namespace ballfall::server {

// Bucket b holds the durations above 2^((b-1)/4) µs up to 2^(b/4) µs. For 1000 µs, 4 * log2 is
// about 39.86, rounded up to bucket 40, which spans 862 to 1024 µs. Zero and negative values go to
// bucket 0 before the logarithm, which has no finite value for them; the last bucket also takes
// everything longer than its bound.
std::size_t StepProfile::BucketOf(engine::Micros micros) {
    if (micros <= 1) return 0;
    const auto bucket =
        static_cast<std::size_t>(std::ceil(4.0 * std::log2(static_cast<double>(micros))));
    return std::min(bucket, Buckets - 1);
}

engine::Micros StepProfile::UpperBound(std::size_t bucket) {
    return static_cast<engine::Micros>(std::ceil(std::exp2(static_cast<double>(bucket) / 4.0)));
}

engine::Micros StepProfile::Quantile(const Histogram& histogram, std::uint64_t count, double q) {
    if (count == 0) return 0;
    // The smallest bucket at or below which at least q of the count lie.
    const auto rank = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count)));
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < Buckets; ++b) {
        seen += histogram[b];
        // With counts 2, 2, 1 and q = 0.5, the rank is ceil(2.5) = 3 and the second bucket reaches
        // it with 4 seen. A rank of 0 (q = 0) is raised to 1, or an empty first bucket would
        // already match.
        if (seen >= std::max<std::uint64_t>(rank, 1)) return UpperBound(b);
    }
    return UpperBound(Buckets - 1);
}

void StepProfile::Add(engine::Micros start, engine::Micros duration, const StepWork& work) {
    if (_steps == 0) {
        _first = start;
    } else {
        // The first step has no predecessor, so there is one interval fewer than steps;
        // IntervalQuantile passes that smaller count.
        const engine::Micros interval = start - _lastStart;
        ++_intervals[BucketOf(interval)];
        _longestInterval = std::max(_longestInterval, interval);
    }
    _lastStart = start;
    ++_steps;
    ++_durations[BucketOf(duration)];
    const auto second = static_cast<std::size_t>((start - _first) / 1'000'000);
    if (second < MaxSeconds) {
        // The index is the second itself: a step 2.3 s after the first goes to entry 2, and
        // skipped seconds stay as zero entries. A step's whole duration is charged to the second
        // it starts in, so `busy` can exceed one second.
        if (_seconds.size() <= second) _seconds.resize(second + 1);
        Second& s = _seconds[second];
        ++s.steps;
        s.busy += duration;
        s.longest = std::max(s.longest, duration);
        s.work.messagesIn += work.messagesIn;
        s.work.messagesOut += work.messagesOut;
        s.work.datagramsIn += work.datagramsIn;
        s.work.datagramsOut += work.datagramsOut;
        s.work.connectionsOpened += work.connectionsOpened;
        s.work.services += work.services;
        s.work.serviceMicros += work.serviceMicros;
        s.work.flushMicros += work.flushMicros;
    }
    // Kept sorted, longest first; a step shorter than the shortest kept one
    // (nearly every step) costs one comparison.
    if (_longest.size() == LongestKept && duration <= _longest.back().duration) return;
    const Step step{start - _first, duration, work};
    // The reversed comparison matches the descending order; upper_bound puts a step behind those
    // of equal length, so ties stay in order of arrival.
    auto at =
        std::upper_bound(_longest.begin(), _longest.end(), step,
                         [](const Step& a, const Step& b) { return a.duration > b.duration; });
    _longest.insert(at, step);
    if (_longest.size() > LongestKept) _longest.pop_back();
}

std::uint64_t StepProfile::StepsOver(engine::Micros micros) const {
    std::uint64_t over = 0;
    // The bucket containing `micros` is left out whole, since it may hold shorter steps too.
    // StepsOver(1000) starts at bucket 41 and so counts steps above 1024 µs, not those of 1001 to
    // 1024.
    for (std::size_t b = BucketOf(micros) + 1; b < Buckets; ++b) over += _durations[b];
    return over;
}

std::vector<std::string> StepProfile::Report() const {
    const auto ms = [](engine::Micros micros) { return static_cast<double>(micros) / 1000.0; };
    std::vector<std::string> lines;
    // The maxima are exact but the quantiles are bucket bounds, so a quantile can print above the
    // maximum: if each step took 1000 µs, p50 reads 1.024 ms and max 1.000 ms.
    lines.push_back(fmt::format(
        "Steps: {}, duration p50 {:.3f} p99 {:.3f} p99.9 {:.3f} max {:.3f} ms, over 1 ms {} "
        "over 5 ms {}; start to start p50 {:.3f} p99 {:.3f} p99.9 {:.3f} max {:.3f} ms",
        _steps, ms(DurationQuantile(0.5)), ms(DurationQuantile(0.99)), ms(DurationQuantile(0.999)),
        ms(_longest.empty() ? 0 : _longest.front().duration), StepsOver(1000), StepsOver(5000),
        ms(IntervalQuantile(0.5)), ms(IntervalQuantile(0.99)), ms(IntervalQuantile(0.999)),
        ms(_longestInterval)));
    for (const Step& step : _longest) {
        lines.push_back(fmt::format(
            "Longest step: {:.3f} ms at {:.1f} s: {} messages in, {} out, {} datagrams read, "
            "{} sent, {} connections opened; {} services {:.3f} ms, flush {:.3f} ms",
            ms(step.duration), static_cast<double>(step.at) / 1e6, step.work.messagesIn,
            step.work.messagesOut, step.work.datagramsIn, step.work.datagramsOut,
            step.work.connectionsOpened, step.work.services, ms(step.work.serviceMicros),
            ms(step.work.flushMicros)));
    }
    // Only the seconds that had a slow step: a server that ran for an hour
    // would otherwise end its log with 3,600 lines nobody reads.
    for (std::size_t i = 0; i < _seconds.size(); ++i) {
        const Second& s = _seconds[i];
        if (s.longest <= SlowStep) continue;
        lines.push_back(fmt::format(
            "Second {}: {} steps, busy {:.1f} ms, longest {:.3f} ms; service {:.1f} ms in {}, "
            "flush {:.1f} ms; {} datagrams read, {} sent; {} messages in, {} out",
            i, s.steps, ms(s.busy), ms(s.longest), ms(s.work.serviceMicros), s.work.services,
            ms(s.work.flushMicros), s.work.datagramsIn, s.work.datagramsOut, s.work.messagesIn,
            s.work.messagesOut));
    }
    return lines;
}

StepRecorder::Counters StepRecorder::Take() const {
    const engine::ServerStats& stats = _server.Stats();
    const engine::TransportCounts transport = _server.Transport().Counts();
    // Filled by position, in the order of the Counters fields, which differs from that of
    // StepWork.
    return {stats.messagesIn,
            stats.messagesOut,
            stats.connectionsOpened,
            transport.services,
            static_cast<std::uint32_t>(transport.datagramsRead),
            static_cast<std::uint32_t>(transport.datagramsSent),
            transport.serviceMicros,
            transport.flushMicros};
}

void StepRecorder::Add(engine::Micros start, engine::Micros duration) {
    const Counters now = Take();
    // Unsigned subtraction stays right across one wrap of the 32-bit datagram counters: from
    // 4294967290 to 4 gives 10. Widening them before subtracting would break this.
    const StepWork work{now.messagesIn - _last.messagesIn,
                        now.messagesOut - _last.messagesOut,
                        static_cast<std::uint32_t>(now.datagramsIn - _last.datagramsIn),
                        static_cast<std::uint32_t>(now.datagramsOut - _last.datagramsOut),
                        now.connectionsOpened - _last.connectionsOpened,
                        now.services - _last.services,
                        now.serviceMicros - _last.serviceMicros,
                        now.flushMicros - _last.flushMicros};
    _last = now;
    _profile.Add(start, duration, work);
}

}  // namespace ballfall::server

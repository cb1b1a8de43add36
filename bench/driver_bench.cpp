// What the driver costs beyond the line itself: composing a frame, a whole confirmed exchange and a
// status reading against a printer that answers at once, and reading a settings file.
#include <benchmark/benchmark.h>

#include <string>

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"
#include "fake_platform.h"
#include "platform/posix/reg_file.h"
#include "core/status_word.h"

namespace {

using tarvik::testing::FakePlatform;

// Fixture shared by the benchmarks: a fake platform on port COM1 and a driver already brought to
// readiness, so the timed loops contain no setup. The os member must stay declared before driver,
// because members are built in declaration order and the driver is built on os.
struct Ready {
    Ready() : driver(os, Identity()) {
        os.SetPort("COM1");
        tarvik::EnsureReady(driver);
    }
    static tarvik::DriverIdentity Identity() { return {}; }
    FakePlatform os;
    tarvik::Driver driver;
};

void BM_BuildFrame(benchmark::State& state) {
    Ready r;
    const std::string payload(static_cast<std::size_t>(state.range(0)), 'A');
    // Bytes processed are iterations times payload length, so 1000 iterations at Arg(128) report
    // 128000 bytes.
    for (auto _ : state) benchmark::DoNotOptimize(tarvik::BuildFrame(r.driver.Link(), payload.c_str(), 1));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildFrame)->Arg(3)->Arg(128)->Arg(255);

void BM_ConfirmCommand(benchmark::State& state) {
    Ready r;
    for (auto _ : state) {
        // Clearing the fake printer's records on every iteration keeps them from growing with the
        // iteration count, so each exchange meets the same fake state.
        r.os.printer.events.clear();
        r.os.printer.written.clear();
        benchmark::DoNotOptimize(tarvik::ResultOf(tarvik::Confirm(r.driver, true)));
    }
}
BENCHMARK(BM_ConfirmCommand);

void BM_GetStatus(benchmark::State& state) {
    Ready r;
    uint32_t word = 0;
    for (auto _ : state) {
        r.os.printer.events.clear();
        r.os.printer.written.clear();
        benchmark::DoNotOptimize(tarvik::GetStatus(r.driver, &word));
        // The trace lines that GetStatus leaves behind are dropped for the same reason.
        r.os.traceLines.clear();
    }
}
BENCHMARK(BM_GetStatus);

void BM_ParseRegFile(benchmark::State& state) {
    // Fifty unrelated keys come before the wanted key, so Parse handles the whole file and Find
    // has to look past them. The byte count covers the whole file.
    std::string file = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int key = 0; key < 50; ++key) {
        file += "[HKEY_CURRENT_USER\\Software\\Vendor" + std::to_string(key) + "]\r\n";
        file += "\"Name\"=\"value " + std::to_string(key) + "\"\r\n\"Data\"=hex:01,02,03,04,05,06,07,08\r\n";
    }
    file += "[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\r\n\"Port\"=\"COM1\"\r\n";
    for (auto _ : state) {
        const auto parsed = tarvik::posix::RegFile::Parse(file);
        benchmark::DoNotOptimize(parsed.Find("HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik", "Port"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ParseRegFile);

}  // namespace

// tarvik detect against virtual printers of every model code on pseudo-terminals and TCP, a port
// nobody answers and a port that talks but is no printer.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "emulator/fiscal_model_backend.h"
#include "emulator/pty_front_end.h"

namespace tarvik {
namespace {

// A pseudo-terminal whose far end reads nothing, or answers every byte it gets with a line of text
// that starts as a printer's answer to DLE would.
class FakeLine {
public:
    explicit FakeLine(bool talks) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        device_ = ptsname(master_);
        if (talks) talker_ = std::thread([this] { Talk(); });
    }
    ~FakeLine() {
        stop_ = true;
        if (talker_.joinable()) talker_.join();
        if (master_ >= 0) close(master_);
    }
    const std::string& Device() const { return device_; }

private:
    void Talk() {
        while (!stop_) {
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            char buffer[64];
            if (read(master_, buffer, sizeof buffer) <= 0) continue;
            const char reply[] = "this is no printer\r\n";  // 't' is 0x74, a DLE answer's form
            if (write(master_, reply, sizeof reply - 1) < 0) continue;
        }
    }
    int master_ = -1;
    std::string device_;
    std::atomic<bool> stop_{false};
    std::thread talker_;
};

struct DetectRun {
    int exit = -1;
    nlohmann::json document;
    std::string out;
};

class DetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvik-detect-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::create_directory(ById());
    }
    void TearDown() override {
        for (auto& printer : printers_) printer->Stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // A virtual printer of a model code on a pseudo-terminal (linked at a name of the test's own)
    // or on a TCP port of loopback; its port name.
    emu::PtyFrontEnd& Start(int modelCode, bool overTcp, const std::string& fault = "") {
        emu::FrontEndOptions options;
        if (overTcp) options.listenAddress = "127.0.0.1:0";
        else options.linkPath = dir_ + "/printer" + std::to_string(printers_.size());
        emu::ModelOptions model;
        model.modelCode = modelCode;
        printers_.push_back(std::make_unique<emu::PtyFrontEnd>(std::make_unique<emu::FiscalModelBackend>(model), options));
        std::string error;
        EXPECT_TRUE(printers_.back()->Start(&error)) << error;
        if (!fault.empty()) {
            EXPECT_TRUE(printers_.back()->Control(fault));
        }
        return *printers_.back();
    }
    std::string ById() const { return dir_ + "/by-id"; }

    // tarvik detect --json looking at the given devices only, with the test's folder of stable names.
    DetectRun Detect(const std::vector<std::string>& devices, const std::string& arguments) {
        std::string patterns;
        for (const std::string& device : devices) patterns += (patterns.empty() ? "" : ":") + device;
        const std::string command = "TARVIK_SERIAL_PORTS='" + patterns + "' TARVIK_SERIAL_BY_ID='" + ById() + "' " +
                                    TARVIK_TOOL + " detect --json --wait 300 " + arguments + " 2>&1";
        DetectRun run;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        const int status = pclose(pipe);
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.document = nlohmann::json::parse(run.out, nullptr, false);
        return run;
    }

    static std::map<std::string, nlohmann::json> ByPort(const nlohmann::json& list) {
        std::map<std::string, nlohmann::json> out;
        for (const auto& entry : list) out[entry["port"].get<std::string>()] = entry;
        return out;
    }

    std::vector<std::unique_ptr<emu::PtyFrontEnd>> printers_;
    std::string dir_;
};

TEST_F(DetectTest, EveryModelFoundOnPtyAndTcpOthersNotAndNothingPrinted) {
    std::vector<std::string> devices;
    std::string addresses;
    for (int code = 0; code <= 5; ++code) {
        devices.push_back(Start(code, false).DevicePath());
        addresses += Start(code, true).DevicePath() + " ";
    }
    FakeLine silent(false), talker(true);
    devices.push_back(silent.Device());
    devices.push_back(talker.Device());

    const DetectRun run = Detect(devices, addresses);
    ASSERT_EQ(run.exit, 0) << run.out;
    const auto found = ByPort(run.document["printers"]);
    const auto others = ByPort(run.document["others"]);
    EXPECT_EQ(found.size(), printers_.size()) << run.out;
    for (const auto& printer : printers_) {
        const auto at = found.find(printer->DevicePath());
        ASSERT_NE(at, found.end()) << printer->DevicePath() << " not found: " << run.out;
        // The virtual printers answer alike whatever their model: every library fits.
        EXPECT_EQ(at->second["fits"], nlohmann::json::parse(R"([{"library": "quenda", "model": 0},
            {"library": "marbel", "model": 5}, {"library": "ostryk", "model": 1}])"));
        EXPECT_TRUE(at->second["ready"].get<bool>()) << at->second;
        // Asked DLE and ENQ once each: no frame, no CAN, nothing on the paper.
        const emu::Observation seen = printer->Observed();
        EXPECT_EQ(seen.raw, "\x10\x05") << printer->DevicePath();
        EXPECT_TRUE(seen.frames.empty());
        EXPECT_EQ(printer->Paper(), "");
    }
    ASSERT_EQ(others.count(silent.Device()), 1u) << run.out;
    EXPECT_EQ(others.at(silent.Device())["why"], "no answer to DLE or ENQ");
    ASSERT_EQ(others.count(talker.Device()), 1u) << run.out;
    EXPECT_EQ(others.at(talker.Device())["why"], "answers DLE with more than one byte");
}

TEST_F(DetectTest, StableNameStateAndAPrinterThatAnswersEnqOnly) {
    emu::PtyFrontEnd& plain = Start(0, false);
    emu::PtyFrontEnd& enqOnly = Start(1, false, "silent dle");
    emu::PtyFrontEnd& noPaper = Start(5, false, "paper-out on");
    const std::string stable = ById() + "/usb-Ardel_Quenda_0001-if00-port0";
    std::filesystem::create_symlink(dir_ + "/printer0", stable);  // the printer's link, as udev makes one

    const DetectRun run = Detect({dir_ + "/printer0", enqOnly.DevicePath(), noPaper.DevicePath()}, "");
    ASSERT_EQ(run.exit, 0) << run.out;
    const auto found = ByPort(run.document["printers"]);
    ASSERT_EQ(found.size(), 3u) << run.out;
    ASSERT_EQ(found.count(stable), 1u) << run.out;
    EXPECT_EQ(found.at(stable)["device"], dir_ + "/printer0");
    EXPECT_EQ(plain.Observed().raw, "\x10\x05");

    const auto& onlyEnq = found.at(enqOnly.DevicePath());
    EXPECT_EQ(onlyEnq["fits"], nlohmann::json::parse(R"([{"library": "ostryk", "model": 1}])"));
    EXPECT_TRUE(onlyEnq["dle"].is_null());

    const auto& paper = found.at(noPaper.DevicePath());
    EXPECT_FALSE(paper["ready"].get<bool>());
    ASSERT_FALSE(paper["state"].empty());
    EXPECT_NE(paper["state"][0].get<std::string>().find("paper out"), std::string::npos) << paper;
}

TEST_F(DetectTest, NoPrinterFoundExitsOne) {
    FakeLine silent(false);
    // Answers DLE as a printer does, and ENQ with a byte no printer sends.
    emu::PtyFrontEnd& odd = Start(0, false, "enq-answer 00");
    const DetectRun run =
        Detect({silent.Device(), odd.DevicePath(), dir_ + "/no-such-tty*"}, "tcp://127.0.0.1:1");
    EXPECT_EQ(run.exit, 1) << run.out;
    EXPECT_FALSE(run.document["ok"].get<bool>());
    EXPECT_TRUE(run.document["printers"].empty());
    const auto others = ByPort(run.document["others"]);
    EXPECT_EQ(others.size(), 3u) << run.out;
    EXPECT_EQ(others.at(odd.DevicePath())["why"], "answers ENQ with 0x00, which no printer sends");
    EXPECT_EQ(others.at("tcp://127.0.0.1:1")["why"], "cannot be opened");
    EXPECT_EQ(odd.Observed().raw, "\x10\x05");
}

}  // namespace
}  // namespace tarvik

// The two executors of a plan make the same calls: one through the entry points (as the tool does
// with a loaded library), one through a typed Printer directly (as the print service does). The same plan
// on the same kind of virtual printer, in process on virtual time, must give the same results, the
// same bytes on the line and the same paper, for the printer family of each deliverable.
#include <gtest/gtest.h>

#include "library_executor.h"
#include "plan/arguments.h"
#include "plan/driver_executor.h"
#include "plan/plan_checks.h"
#include "plan/receipt_document.h"
#include "tarvik/fp.h"
#include "tests/inprocess/inprocess_driver.h"

namespace tarvik {
namespace {

using plan::Call;
using plan::CallResult;
using plan::Function;

// The entry points linked into this test, loaded in process, as a DriverLibrary.
class LinkedLibrary : public DriverLibrary {
public:
    LinkedLibrary() {
        GetStatus = FP_GETSTATUS, OpenReceipt = FP_OPENRECEIPT, AddToReceipt = FP_ADDTORECEIPT;
        CloseReceipt = FP_CLOSERECEIPT, CancelReceipt = FP_CANCELRECEIPT, ReportAsk = FP_REPORTASK;
        DoReport = FP_DOREPORT, ClearDisplay = FP_CLEARDISPLAY, ShowDisplay = FP_SHOWDISPLAY;
        ShowClock = FP_SHOWCLOCK, OpenDrawer = FP_OPENDRAWER, DriverInfo = FP_DRIVERINFO;
        OpenReceiptNum = FP_OPENRECEIPTNUM, Login = FP_LOGIN, AddPayment = FP_ADDPAYMENT, AddPack = FP_ADDPACK;
        ReturnPack = FP_RETURNPACK, CloseReceiptEx = FP_CLOSERECEIPTEX, ReleasePort = FP_RELEASEPORT;
        ErrInfo = FP_ERRINFO;
    }
};

Call Make(Function function, std::vector<std::optional<std::string>> given) {
    Call call;
    std::string error;
    EXPECT_TRUE(plan::MakeCall(function, given, {}, &call, &error)) << error;
    return call;
}

// A receipt with packs and payments, what goes around it, and calls the printer refuses.
plan::Plan TheCalls() {
    plan::Plan calls = {Make(Function::GetStatus, {}), Make(Function::Login, {"7", "Zofia Wójcik"}),
                        Make(Function::ShowDisplay, {"Dzień dobry", ""})};
    std::string error;
    EXPECT_TRUE(plan::ReadReceiptDocument(R"({"header": ["Sklep Pod Lipą"],
        "items": [{"name": "Chleb żytni", "quantity": 2, "unit": "szt", "price": "4.50", "rate": "A"},
                  {"name": "Gruszki", "quantity": "1,25", "unit": "kg", "price": "6.80", "rate": "B"}],
        "packs": [{"code": 1, "quantity": 6, "price": "0.50"}],
        "returned_packs": [{"code": 1, "quantity": 2, "price": "0.50"}],
        "payments": [{"form": 2, "amount": "10.00", "name": "Karta"}, {"form": 0, "amount": "20"}]})",
                                          &calls, &error))
        << error;
    const plan::Plan after = {
        Make(Function::OpenDrawer, {}),
        Make(Function::OpenReceiptNum, {"A/17"}),
        Make(Function::AddToReceipt, {"Kawa", "1", std::nullopt, "19.99", "C", "19.99"}),
        Make(Function::CloseReceipt, {"18.00", "Dziękujemy"}),  // not the lines' sum: refused
        Make(Function::CancelReceipt, {}),
        Make(Function::ClearDisplay, {}),
        Make(Function::ShowClock, {}),
        Make(Function::ReportAsk, {"2"}),
        Make(Function::DoReport, {"2", "1/10/2026", "31/10/2026"}),
        Make(Function::ErrInfo, {"22"}),
        Make(Function::DriverInfo, {}),
        Make(Function::ReleasePort, {}),
        Make(Function::GetStatus, {}),
    };
    calls.insert(calls.end(), after.begin(), after.end());
    return calls;
}

std::string Shown(const CallResult& r) {
    std::string out = std::to_string(r.called) + "/" + std::to_string(r.hasCode) + "/" + std::to_string(r.code) + "/" +
                      r.message + "/" + std::to_string(r.statusWord) + "/" + std::to_string(r.flag);
    for (const std::string& text : r.texts) out += "/" + text;
    return out;
}

class Executors : public ::testing::TestWithParam<int> {};

TEST_P(Executors, SameResultsAndSamePaper) {
    const int model = GetParam();
    const plan::Plan calls = TheCalls();

    std::vector<std::string> throughEntryPoints, throughDriver;
    std::vector<std::string> paperOfEntryPoints, paperOfDriver;
    std::string wireOfEntryPoints, wireOfDriver;  // every byte the printer received
    {
        inprocess::InProcessDriver loaded(model);
        LinkedLibrary lib;
        cli::LibraryExecutor executor(lib);
        loaded.Os().Printer().engine.SetKeepHistory(true);
        for (const Call& call : calls) throughEntryPoints.push_back(Shown(executor.Run(call)));
        paperOfEntryPoints = loaded.Os().Printer().model.Documents();
        wireOfEntryPoints = loaded.Os().Printer().engine.Observed().raw;
    }
    {
        inprocess::InProcessPlatform os(9600, model);
        Printer printer(os, model, os.portName);
        plan::DriverExecutor executor(printer);
        os.Printer().engine.SetKeepHistory(true);
        for (const Call& call : calls) throughDriver.push_back(Shown(executor.Run(call)));
        paperOfDriver = os.Printer().model.Documents();
        wireOfDriver = os.Printer().engine.Observed().raw;
    }
    ASSERT_EQ(throughEntryPoints.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(throughDriver[i], throughEntryPoints[i]) << plan::Describe(calls[i]);
    }
    EXPECT_EQ(paperOfDriver, paperOfEntryPoints);
    EXPECT_EQ(wireOfDriver, wireOfEntryPoints);
    EXPECT_GT(wireOfDriver.size(), 500u);
    // The plan did print: the receipt, and the refused close left a cancelled one.
    std::string paper;
    for (const std::string& document : paperOfDriver) paper += document;
    EXPECT_NE(paper.find("Chleb żytni"), std::string::npos) << paper;
    EXPECT_NE(throughDriver[calls.size() - 10].find("/22/"), std::string::npos) << throughDriver[calls.size() - 10];
}

// The plan check and the driver decide a receipt's payments alike: at the thresholds of the extended
// close, on every model code, the check refuses exactly the plans whose close the driver refuses
// with 22, and the printer takes every close the check lets through.
TEST(PlanCheckAndDriver, DecideTheExtendedCloseAlike) {
    struct Case {
        const char* line;  // the one sale line's value
        const char* pack;  // the price of two packs sold, or none
        const char* form;
        const char* paid;  // or no payment
        const char* total;
        bool refused;
    };
    const Case cases[] = {
        {"10.00", nullptr, "2", "11.015", "10.00", false}, {"10.00", nullptr, "2", "11.015", "10.01", false},
        {"10.00", nullptr, "0", "10.0049", "10.00", false}, {"10.00", nullptr, "0", "9.9985", "10.00", true},
        {"1.00", nullptr, "0", "0.999", "1.00", false},     {"1.00", nullptr, "0", "1.005", "1.00", false},
        {"9.00", nullptr, "1", "8.9989", "9.00", true},     {"9.00", nullptr, "1", "8.999", "9.00", false},
        {"10.00", "0.505", "0", "11.0089", "10.00", true},  {"10.00", "0.505", "0", "11.009", "10.00", false},
        {"10.00", "0.50", nullptr, nullptr, "10.00", false},  // the printer takes the amount due as paid
    };
    for (int model = 0; model <= 5; ++model) {
        for (const Case& c : cases) {
            plan::Plan calls = {Make(Function::OpenReceipt, {}),
                                Make(Function::AddToReceipt, {"Towar", "1", std::nullopt, c.line, "A", c.line})};
            if (c.pack) calls.push_back(Make(Function::AddPack, {"1", "2", c.pack}));
            if (c.paid) calls.push_back(Make(Function::AddPayment, {c.form, c.paid}));
            calls.push_back(Make(Function::CloseReceiptEx, {c.total}));
            const std::string shown =
                "model " + std::to_string(model) + ": " + (c.paid ? c.paid : "nothing") + " against " + c.total;
            EXPECT_EQ(plan::CheckPlan(calls).ok, !c.refused) << shown;

            inprocess::InProcessPlatform os(9600, model);
            Printer printer(os, model, os.portName);
            plan::DriverExecutor executor(printer);
            bool packRefused = false;
            for (size_t i = 0; i + 1 < calls.size(); ++i) {
                const CallResult result = executor.Run(calls[i]);
                packRefused = packRefused || (calls[i].function == Function::AddPack && result.code != 0);
                if (calls[i].function != Function::AddPack) {
                    EXPECT_EQ(result.code, 0) << shown << ": " << plan::Describe(calls[i]);
                }
            }
            // A printer family that takes no deposit packs closes without them.
            if (packRefused) continue;
            const int close = executor.Run(calls.back()).code;
            EXPECT_EQ(close, c.refused ? 22 : 0) << shown;
            if (close == 22) executor.Run(Make(Function::CancelReceipt, {}));
        }
    }
}

// The printer families of the three deliverables: Quenda, Ostryk, Marbel.
INSTANTIATE_TEST_SUITE_P(Families, Executors, ::testing::Values(0, 1, 5));

}  // namespace
}  // namespace tarvik

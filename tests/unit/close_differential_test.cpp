// Random receipts closed by every dialect, against the close's rule worked out here on whole
// millionths: the balance is paid - (total + deposits - returns); short by more than 0.001 gives
// 22 and nothing is sent; over by 0.005 or more gives change, the balance rounded half away from
// zero to two decimals.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"
#include "receipt/extended_close.h"
#include "receipt/payments.h"

namespace tarvik::testing {
namespace {

constexpr int64_t kMillion = 1000000;

// A count of millionths written with `decimals` decimals (the count is a multiple of
// 10^(6 - decimals)), with a point or a comma.
std::string Text(int64_t millionths, int decimals, bool comma) {
    std::string text = std::to_string(millionths / kMillion);
    if (decimals == 0) return text;
    std::string fraction = std::to_string(millionths % kMillion + kMillion).substr(1);
    return text + (comma ? "," : ".") + fraction.substr(0, static_cast<std::size_t>(decimals));
}

// The fewest decimals that write a count of millionths exactly.
int DecimalsOf(int64_t millionths) {
    int decimals = 6;
    for (int64_t unit = 10; decimals > 0 && millionths % unit == 0; unit *= 10) --decimals;
    return decimals;
}

struct PackCase {
    bool sold;
    int quantity;
    std::string price;
    int64_t millionths;
};

struct CloseCase {
    std::string total;
    int64_t totalMillionths;
    std::vector<PackCase> packs;
    std::vector<std::pair<int, std::string>> payments;  // form, amount text
    std::vector<double> paidParts;                      // the payments as the driver's doubles, by form
    int64_t balance;                                    // millionths
};

// What the printer must receive for a close: the result, and for the summaries that carry them,
// the change (with its flag for "$x") and the paid sum as written.
struct Expected {
    ResultCode result;
    std::string change;
    std::string paid;
};

Expected RuleFor(int32_t model, const CloseCase& c) {
    if (c.balance < -1000) return {22, "", ""};
    const int64_t cents = c.balance >= 5000 ? (c.balance + 5000) / 10000 : 0;
    char change[32];
    std::snprintf(change, sizeof change, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    // The paid sum is written as before: the sum of the forms' amounts in form order, "%.2f". Each
    // sum is rounded to double as the driver's is (the x87 unit would otherwise keep 64 bits).
    volatile double paid = 0;
    for (double part : c.paidParts) paid = paid + part;
    char paidText[32];
    std::snprintf(paidText, sizeof paidText, "%.2f", paid);
    if (model == 5) return {0, "", ""};
    if (model == 2 || model == 3) return {0, std::string(cents > 0 ? "1 " : "0 ") + change, ""};
    return {0, change, paidText};
}

class CloseDifferentialTest : public DriverTest {
protected:
    std::mt19937 random_{29};

    int64_t Below(int64_t limit) { return std::uniform_int_distribution<int64_t>(0, limit - 1)(random_); }

    // An amount of `decimals` decimals from 0 to below `limit` millionths.
    int64_t Amount(int64_t limit, int decimals) {
        int64_t unit = 1;
        for (int i = decimals; i < 6; ++i) unit *= 10;
        return Below(std::max<int64_t>(limit / unit, 1)) * unit;  // nothing below one unit: 0
    }

    // Balances mostly within a few grosze of both thresholds, with each edge itself now and then.
    int64_t Balance() {
        static const int64_t edges[] = {-1001, -1000, -999, 4999, 5000, 5001, 14999, 15000, 25000, -1500, 4900};
        const int64_t pick = Below(10);
        if (pick < 2) return edges[Below(sizeof edges / sizeof edges[0])];
        if (pick < 8) return Below(19000) - 3000;
        return Below(3000000) - 20000;
    }

    // Draws a receipt for a model; false when its texts would not fit their fields.
    bool Draw(int32_t model, CloseCase* c) {
        *c = CloseCase{};
        const int64_t lineSum = (Below(100000) + 1) * 10000;  // the sale lines, whole grosze up to 1000.00
        // The total as the host sends it: mostly the line sum, a grosz either side, or with more decimals.
        const int64_t drift = Below(10);
        c->totalMillionths = lineSum + (drift == 0 ? -10000 : drift == 1 ? 10000 : drift == 2 ? Below(9999) : 0);
        const int totalDecimals = drift == 2 ? DecimalsOf(c->totalMillionths) : static_cast<int>(Below(3));
        if (totalDecimals < DecimalsOf(c->totalMillionths)) return false;
        c->total = Text(c->totalMillionths, totalDecimals, Below(4) == 0);
        int64_t due = c->totalMillionths;
        const int sold = model == 2 ? 0 : static_cast<int>(Below(3));
        const int returned = model == 2 ? 0 : static_cast<int>(Below(2));
        for (int i = 0; i < sold + returned; ++i) {
            const int decimals = static_cast<int>(Below(7));
            const int64_t price = Amount(100 * kMillion, decimals) + 10000;
            const int quantity = static_cast<int>(Below(12)) + 1;
            PackCase pack{i < sold, quantity, Text(price, std::max(decimals, DecimalsOf(price)), false), price};
            due += (pack.sold ? 1 : -1) * pack.quantity * price;
            c->packs.push_back(pack);
        }
        // The customer pays for the sale lines and the packs, give or take around the thresholds;
        // a total a grosz off the line sum moves the balance by that grosz.
        const int64_t paid = due - c->totalMillionths + lineSum + Balance();
        if (paid < 0) return false;
        // One to three payments on forms 0 to 3; the last one makes up the sum.
        const int count = static_cast<int>(Below(3)) + 1;
        int64_t left = paid;
        std::vector<int64_t> parts;
        for (int i = 0; i + 1 < count; ++i) {
            const int64_t part = Amount(left + 1, static_cast<int>(Below(7)));
            parts.push_back(part);
            left -= part;
        }
        parts.push_back(left);
        c->paidParts.assign(4, 0.0);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const int form = static_cast<int>(Below(4));
            const std::string text = Text(parts[i], DecimalsOf(parts[i]), Below(3) == 0);
            if (text.size() > 10) return false;
            c->payments.push_back({form, text});
            const std::string plain = Text(parts[i], DecimalsOf(parts[i]), false);
            double value = 0;
            std::from_chars(plain.data(), plain.data() + plain.size(), value);
            c->paidParts[static_cast<std::size_t>(form)] += value;
        }
        c->balance = paid - due;
        return c->total.size() <= 10;
    }

    void Open(int32_t model) {
        MakeDriver(model);
        ASSERT_EQ(EnsureReady(D()), 0);
        os_.printer.enqAnswer = 0x66;
        D().receipt.lineCounter = 4;
    }

    // The close's outcome as the printer saw it, in the terms of Expected.
    Expected Observed(int32_t model, ResultCode result) const {
        Expected seen{result, "", ""};
        for (const std::string& event : os_.printer.events) {
            const bool single = model == 2 || model == 3;
            const std::size_t marker = event.find(single ? "$x" : "$y");
            if (event.rfind("F:", 0) != 0 || marker == std::string::npos || model == 5) continue;
            std::vector<std::string> amounts{""};
            for (char ch : event.substr(event.find_last_of('\r') + 1)) {
                if (ch == '/') {
                    amounts.emplace_back();
                } else {
                    amounts.back() += ch;
                }
            }
            if (single) {
                seen.change = event.substr(marker - 1, 1) + " " + amounts.at(8);
            } else {
                seen.change = amounts.at(1);
                seen.paid = amounts.at(3);
            }
        }
        return seen;
    }
};

TEST_F(CloseDifferentialTest, EveryDialectClosesAsTheRuleSays) {
    int closes = 0;
    int disagreements = 0;
    int resultsDiffering = 0;
    for (int round = 0; round < 4000; ++round) {
        for (int32_t model = 0; model <= 5; ++model) {
            CloseCase c;
            if (!Draw(model, &c)) continue;
            Open(model);
            for (std::size_t i = 0; i < c.packs.size(); ++i) {
                const PackCase& pack = c.packs[i];
                ASSERT_EQ(AddPack(D(), pack.sold ? PackKind::Sold : PackKind::Returned, static_cast<int32_t>(i) + 1,
                                  pack.quantity, 64, pack.price.c_str()),
                          0);
            }
            for (const auto& [form, amount] : c.payments) {
                ASSERT_EQ(AddPayment(D(), form, 64, amount.c_str(), 0, nullptr), 0);
            }
            ClearLine();
            const ResultCode result = CloseReceiptEx(D(), 64, c.total.c_str());
            const Expected expected = RuleFor(model, c);
            const Expected seen = Observed(model, result);
            ++closes;
            const bool sentNothing = os_.printer.events.empty();
            if (seen.result == expected.result && seen.change == expected.change && seen.paid == expected.paid &&
                (expected.result != 22 || sentNothing)) {
                continue;
            }
            resultsDiffering += seen.result != expected.result;
            if (++disagreements <= 10) {
                std::string what = "model " + std::to_string(model) + ", total " + c.total;
                for (const PackCase& pack : c.packs) {
                    what += (pack.sold ? ", sold " : ", returned ") + std::to_string(pack.quantity) + " x ";
                    what += pack.price;
                }
                for (const auto& [form, amount] : c.payments) {
                    what += ", paid " + amount + " on " + std::to_string(form);
                }
                ADD_FAILURE() << what << ": expected " << static_cast<int>(expected.result) << " change '"
                              << expected.change << "' paid '" << expected.paid << "', got "
                              << static_cast<int>(seen.result) << " change '" << seen.change << "' paid '" << seen.paid
                              << "'";
            }
        }
    }
    std::printf("differential: %d disagreements in %d closes (%d in the result, the others in the change)\n",
                disagreements, closes, resultsDiffering);
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(closes, 8000) << "most drawn receipts fit their fields";
}

}  // namespace
}  // namespace tarvik::testing

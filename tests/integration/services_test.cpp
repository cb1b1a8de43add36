// A shop's day through the library, on the virtual printer: cashier login, customer display, drawer,
// clock and the reports, with what lands on paper and on the display.
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

// The entry points of these tests, looked up by name in the loaded library.
struct ServiceCalls {
    explicit ServiceCalls(const DriverLibrary& lib)
        : login(reinterpret_cast<decltype(login)>(lib.Find("FP_LOGIN"))),
          showDisplay(reinterpret_cast<decltype(showDisplay)>(lib.Find("FP_SHOWDISPLAY"))),
          clearDisplay(reinterpret_cast<decltype(clearDisplay)>(lib.Find("FP_CLEARDISPLAY"))),
          showClock(reinterpret_cast<decltype(showClock)>(lib.Find("FP_SHOWCLOCK"))),
          openDrawer(reinterpret_cast<decltype(openDrawer)>(lib.Find("FP_OPENDRAWER"))),
          reportAsk(reinterpret_cast<decltype(reportAsk)>(lib.Find("FP_REPORTASK"))),
          doReport(reinterpret_cast<decltype(doReport)>(lib.Find("FP_DOREPORT"))) {}
    bool All() const {
        return login && showDisplay && clearDisplay && showClock && openDrawer && reportAsk && doReport;
    }

    int (*login)(int, const char*, int, const char*);
    int (*showDisplay)(int, const char*, int, const char*, int, int);
    int (*clearDisplay)();
    int (*showClock)();
    int (*openDrawer)(int);
    void (*reportAsk)(int, int, char*, unsigned char*);
    int (*doReport)(int, int, const char*, int, const char*);
};

// Characters, not bytes, of a UTF-8 text.
std::size_t Width(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// A paper line with a label on the left and a value on the right of the 40-column roll.
std::string Row(const std::string& label, const std::string& value) {
    return label + std::string(40 - Width(label) - Width(value), ' ') + value;
}

bool HasLine(const std::string& paper, const std::string& line) {
    std::istringstream in(paper);
    for (std::string each; std::getline(in, each);) {
        if (each == line) return true;
    }
    return false;
}

std::string Padded(const std::string& text) { return text + std::string(20 - Width(text), ' '); }

int Length(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

// The receipt calls the shop's day needs.
struct ReceiptCalls {
    explicit ReceiptCalls(const DriverLibrary& lib)
        : open(reinterpret_cast<decltype(open)>(lib.Find("FP_OPENRECEIPT"))),
          add(reinterpret_cast<decltype(add)>(lib.Find("FP_ADDTORECEIPT"))),
          close(reinterpret_cast<decltype(close)>(lib.Find("FP_CLOSERECEIPT"))) {}
    bool All() const { return open && add && close; }

    int Header(const char* line) const { return open(Length(line), line, 0, nullptr, 0, nullptr); }
    int Line(const char* name, const char* quantity, const char* price, const char* rate, const char* value) const {
        return add(Length(name), name, Length(quantity), quantity, 0, nullptr, Length(price), price, Length(rate), rate,
                   Length(value), value);
    }
    int Total(const char* total) const { return close(Length(total), total, 0, nullptr, 0, nullptr, 0, nullptr); }

    int (*open)(int, const char*, int, const char*, int, const char*);
    int (*add)(int, const char*, int, const char*, int, const char*, int, const char*, int, const char*, int,
               const char*);
    int (*close)(int, const char*, int, const char*, int, const char*, int, const char*);
};

// The amounts on a document's "label ... 12,34" lines, in grosze, for the labels of the sums.
std::map<std::string, long> Sums(const std::string& document) {
    std::map<std::string, long> sums;
    std::istringstream in(document);
    for (std::string line; std::getline(in, line);) {
        const bool sum = line.rfind("SPRZEDAŻ ", 0) == 0 || line.rfind("PTU ", 0) == 0 || line.rfind("SUMA ", 0) == 0;
        const std::size_t gap = line.find("  ");
        const std::size_t comma = line.rfind(',');
        if (!sum || gap == std::string::npos || comma == std::string::npos || comma + 3 != line.size()) continue;
        const std::size_t value = line.find_last_of(' ') + 1;
        const std::string digits = line.substr(value, comma - value) + line.substr(comma + 1);
        sums[line.substr(0, gap)] += std::stol(digits);
    }
    return sums;
}

class ServicesTest : public PrinterTest {};

TEST_F(ServicesTest, DisplayDrawerAndClock) {
    ServiceCalls fp(Load());
    ASSERT_TRUE(fp.All());

    // Windows-1250 from the host, Mazovia on the line, UTF-8 on the virtual display; only the low
    // 16 bits of a length count.
    EXPECT_EQ(fp.showDisplay(0x12340004, "\xAF\xF3\xB3\xE6", 10, "SUMA 12,50", 0, 0), 0);
    EXPECT_EQ(printer_->Display()[0], Padded("Żółć"));
    EXPECT_EQ(printer_->Display()[1], Padded("SUMA 12,50"));

    EXPECT_EQ(fp.openDrawer(0), 0);
    EXPECT_EQ(printer_->DrawerOpenings(), 1);

    EXPECT_EQ(fp.showClock(), 0);
    const std::string date = printer_->Display()[0];
    EXPECT_EQ(date.size(), 20u);
    EXPECT_EQ(date[4], '-') << date;

    EXPECT_EQ(fp.clearDisplay(), 0);
    EXPECT_EQ(printer_->Display()[0], std::string(20, ' '));
    EXPECT_EQ(printer_->PayloadCount("1#e"), 1);
}

TEST_F(ServicesTest, ReportsAndTheirDates) {
    ServiceCalls fp(Load(Marbel()));
    ASSERT_TRUE(fp.All());

    char name[32];
    unsigned char flag = 9;
    fp.reportAsk(0x102, 32, name, &flag);  // only the low 8 bits of the type count
    EXPECT_STREQ(name, "Raport szczeg\xF3\xB3owy");
    EXPECT_EQ(flag, 1);

    EXPECT_EQ(fp.doReport(1, 0, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(HasLine(printer_->Documents().back(), "         RAPORT FISKALNY DOBOWY"));

    // The daily report is dated by the printer's clock, the host's local time.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    const std::string from = "1/" + std::to_string(today.tm_mon + 1) + "/" + std::to_string(today.tm_year + 1900);
    const std::string to = std::to_string(today.tm_mday) + "/" + std::to_string(today.tm_mon + 1) + "/" +
                           std::to_string(today.tm_year + 1900);
    EXPECT_EQ(fp.doReport(2, 16, from.c_str(), 16, to.c_str()), 0);
    const std::string period = printer_->Documents().back();
    EXPECT_TRUE(HasLine(period, Row("RAPORTY DOBOWE", "1"))) << period;

    // A date the driver refuses never reaches the printer; one the printer refuses (no 31st of
    // February) is not reported by the driver, which does not confirm reports.
    const std::size_t documents = printer_->Documents().size();
    EXPECT_EQ(fp.doReport(2, 9, "1/10/2008", 9, "1/13/2008"), 1);
    EXPECT_EQ(fp.doReport(2, 9, "1/02/2008", 9, "31/2/2008"), 0);
    EXPECT_EQ(printer_->LastError(), 40);
    EXPECT_EQ(printer_->FamilyCount("#o"), 2);
    EXPECT_EQ(printer_->Documents().size(), documents);
    EXPECT_EQ(fp.doReport(3, 0, nullptr, 0, nullptr), 1);
}

// A shop's day: the cashier logs in, the display shows each item before it is sold and the sum
// after, the drawer opens for the cash, and the daily report sums what the receipts printed.
TEST_F(ServicesTest, AShopDayEndsInADailyReportThatMatchesItsReceipts) {
    ServiceCalls fp(Load());
    const ReceiptCalls receipt(*driver_);
    ASSERT_TRUE(fp.All() && receipt.All());
    ASSERT_EQ(fp.login(2, "12", 12, "Anna Nowak"), 0);
    const std::string login = printer_->Documents().back();
    EXPECT_TRUE(HasLine(login, Row("KASJER", "AnnaNowak"))) << login;
    EXPECT_TRUE(HasLine(login, Row("NUMER", "12"))) << login;

    ASSERT_EQ(fp.showDisplay(11, "Chleb \xBFytni", 4, "4,50", 0, 0), 0);
    EXPECT_EQ(printer_->Display()[0], Padded("Chleb żytni"));
    ASSERT_EQ(receipt.Header("Sklep"), 0);
    ASSERT_EQ(receipt.Line("Chleb \xBFytni", "1", "4.50", "A", "4.50"), 0);
    ASSERT_EQ(receipt.Line("Ser", "0,25", "32.00", "B", "8.00"), 0);
    ASSERT_EQ(receipt.Total("12.50"), 0);
    ASSERT_EQ(fp.showDisplay(4, "SUMA", 5, "12,50", 0, 0), 0);
    ASSERT_EQ(fp.openDrawer(0), 0);

    ASSERT_EQ(receipt.Header("Sklep"), 0);
    ASSERT_EQ(receipt.Line("Woda", "2", "1.99", "A", "3.98"), 0);
    ASSERT_EQ(receipt.Total("3.98"), 0);
    ASSERT_EQ(fp.openDrawer(0), 0);

    // A display call settles a receipt the driver counts as open: the printer still holds this
    // one, so it is cancelled before the display changes.
    ASSERT_EQ(receipt.Header("Sklep"), 0);
    ASSERT_EQ(receipt.Line("Mleko", "1", "3.20", "A", "3.20"), 0);
    ASSERT_EQ(fp.showDisplay(5, "Mleko", 4, "3,20", 0, 0), 0);
    EXPECT_EQ(printer_->Display()[0], Padded("Mleko"));
    EXPECT_NE(printer_->Documents().back().find("PARAGON ANULOWANY"), std::string::npos);
    EXPECT_EQ(receipt.Total("3.20"), 11) << "no receipt is left to close";

    ASSERT_EQ(fp.doReport(1, 0, nullptr, 0, nullptr), 0);
    const std::vector<std::string> documents = printer_->Documents();
    std::map<std::string, long> receipts;
    int closed = 0;
    for (const std::string& document : documents) {
        if (document.find("PARAGON FISKALNY") == std::string::npos) continue;
        if (document.find("SUMA PLN") == std::string::npos) continue;
        ++closed;
        for (const auto& [label, amount] : Sums(document)) receipts[label] += amount;
    }
    EXPECT_EQ(closed, 2);
    const std::string report = documents.back();
    EXPECT_EQ(Sums(report), receipts) << report;
    EXPECT_EQ(receipts["SUMA PLN"], 1648) << report;
    EXPECT_TRUE(HasLine(report, Row("LICZBA PARAGONÓW", "2"))) << report;
    EXPECT_TRUE(HasLine(report, Row("PARAGONY ANULOWANE", "1"))) << report;
    EXPECT_EQ(printer_->DrawerOpenings(), 2);
}

}  // namespace
}  // namespace tarvik::integration

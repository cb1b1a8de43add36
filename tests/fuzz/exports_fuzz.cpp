// The exported functions of one family with any host arguments (lengths, texts with and without
// their zero byte, null pointers, huge and negative numbers) against a printer that answers either
// as the virtual printer does, with a fault drawn from the input, or with any bytes at all. Every
// host buffer is exactly as long as the host says, so a read or write past one is a finding.
// The family is a compile definition: a target exists only for families whose functions the
// library has.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tarvik/fp.h"
#include "tests/inprocess/inprocess_driver.h"

namespace {

using tarvik::inprocess::InProcessDriver;

// One host text argument: the length the host passes and the pointer, into a buffer of exactly
// the bytes given (with or without a zero byte after them).
class HostText {
public:
    // unsignedLength: the deposit-pack prices, whose length the library reads as an unsigned
    // 16-bit number, so that a "negative" one promises up to 65535 bytes.
    explicit HostText(FuzzedDataProvider& in, bool unsignedLength = false) {
        const std::string text = in.ConsumeRandomLengthString(80);
        const bool terminated = in.ConsumeBool();
        bytes_.assign(text.begin(), text.end());
        if (terminated) bytes_.push_back(0);
        const int size = static_cast<int>(text.size());
        switch (in.ConsumeIntegralInRange(0, 6)) {
            case 0: length_ = size; break;
            case 1: length_ = in.ConsumeIntegralInRange(0, size); break;
            case 2: length_ = terminated ? size + in.ConsumeIntegralInRange(1, 300) : size; break;  // text ends first
            // Negative in its low 16 bits, which are all that count (-40000 would read as 25536).
            case 3: length_ = unsignedLength && !terminated ? size : -in.ConsumeIntegralInRange(1, 0x8000); break;
            case 4: length_ = 0x10000 * in.ConsumeIntegralInRange(1, 0x7FFF) + size; break;  // high bits ignored
            case 5: length_ = terminated ? 0x7FFF : size; break;
            default: null_ = true; length_ = in.ConsumeIntegral<int>(); break;
        }
    }
    int Length() const { return length_; }
    const char* Text() const {
        if (null_) return nullptr;
        return bytes_.empty() ? empty_ : bytes_.data();
    }

private:
    std::vector<char> bytes_;
    int length_ = 0;
    bool null_ = false;
    const char empty_[1] = {0};
};

// A buffer the driver writes into: exactly `size` bytes, or null.
class HostBuffer {
public:
    explicit HostBuffer(FuzzedDataProvider& in) {
        const int choice = in.ConsumeIntegralInRange(0, 4);
        if (choice == 0) {
            length_ = in.ConsumeIntegral<int>();
            return;  // null
        }
        const int size = in.ConsumeIntegralInRange(1, 300);
        storage_.reset(new char[size]);
        length_ = choice == 1 ? -size : choice == 2 ? in.ConsumeIntegralInRange(0, size) : size;
        if (choice == 4) length_ += 0x10000 * in.ConsumeIntegralInRange(1, 0x7FFF);
    }
    int Length() const { return length_; }
    char* Data() { return storage_.get(); }

private:
    std::unique_ptr<char[]> storage_;
    int length_ = 0;
};

[[maybe_unused]] int Number(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return in.ConsumeIntegralInRange(-3, 300);
        case 1: return in.ConsumeIntegral<int>();
        case 2: return in.ConsumeBool() ? 0x7FFFFFFF : -0x7FFFFFFF - 1;
        default: return 0x10000 * in.ConsumeIntegralInRange(-5, 5) + in.ConsumeIntegralInRange(0, 20);
    }
}

void CallOne(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 63) % TARVIK_FUZZ_CALLS) {
#if defined(TARVIK_FUZZ_STATUS)
        case 0: {
            uint32_t word = 0;
            FP_GETSTATUS(in.ConsumeBool() ? &word : nullptr);
            break;
        }
        case 1: FP_RELEASEPORT(); break;
        case 2: {
            HostBuffer desc(in), ver(in), name(in);
            FP_DRIVERINFO(desc.Length(), desc.Data(), ver.Length(), ver.Data(), name.Length(), name.Data());
            break;
        }
        case 3: {
            const int code = Number(in);
            HostBuffer buffer(in);
            FP_ERRINFO(code, buffer.Length(), buffer.Data());
            break;
        }
#elif defined(TARVIK_FUZZ_RECEIPT)
        case 0: {
            HostText a(in), b(in), c(in);
            FP_OPENRECEIPT(a.Length(), a.Text(), b.Length(), b.Text(), c.Length(), c.Text());
            break;
        }
        case 1: {
            HostText name(in), qty(in), unit(in), price(in), rate(in), value(in);
            FP_ADDTORECEIPT(name.Length(), name.Text(), qty.Length(), qty.Text(), unit.Length(), unit.Text(),
                            price.Length(), price.Text(), rate.Length(), rate.Text(), value.Length(), value.Text());
            break;
        }
        case 2: {
            HostText total(in), a(in), b(in), c(in);
            FP_CLOSERECEIPT(total.Length(), total.Text(), a.Length(), a.Text(), b.Length(), b.Text(), c.Length(),
                            c.Text());
            break;
        }
        case 3: FP_CANCELRECEIPT(); break;
        case 4: {
            HostText number(in);
            FP_OPENRECEIPTNUM(number.Length(), number.Text());
            break;
        }
#elif defined(TARVIK_FUZZ_PAYMENTS)
        case 0: {
            const int form = Number(in);
            HostText amount(in), name(in);
            FP_ADDPAYMENT(form, amount.Length(), amount.Text(), name.Length(), name.Text());
            break;
        }
        case 1: case 2: {
            const int code = Number(in), quantity = Number(in);
            HostText price(in, true);
            (in.ConsumeBool() ? FP_ADDPACK : FP_RETURNPACK)(code, quantity, price.Length(), price.Text());
            break;
        }
        case 3: {
            HostText total(in);
            FP_CLOSERECEIPTEX(total.Length(), total.Text());
            break;
        }
        case 4: {
            HostText a(in), name(in), qty(in), price(in), value(in), rate(in);
            FP_OPENRECEIPT(a.Length(), a.Text(), 0, "", 0, "");
            FP_ADDTORECEIPT(name.Length(), name.Text(), qty.Length(), qty.Text(), 3, "szt", price.Length(),
                            price.Text(), rate.Length(), rate.Text(), value.Length(), value.Text());
            break;
        }
#elif defined(TARVIK_FUZZ_SERVICES)
        case 0: {
            const int type = Number(in);
            HostBuffer name(in);
            unsigned char flag = 0;
            FP_REPORTASK(type, name.Length(), name.Data(), in.ConsumeBool() ? &flag : nullptr);
            break;
        }
        case 1: {
            const int type = Number(in);
            HostText a(in), b(in);
            FP_DOREPORT(type, a.Length(), a.Text(), b.Length(), b.Text());
            break;
        }
        case 2: FP_CLEARDISPLAY(); break;
        case 3: {
            HostText a(in), b(in);
            FP_SHOWDISPLAY(a.Length(), a.Text(), b.Length(), b.Text(), Number(in), Number(in));
            break;
        }
        case 4: FP_SHOWCLOCK(); break;
        case 5: FP_OPENDRAWER(Number(in)); break;
        case 6: {
            HostText number(in), name(in);
            FP_LOGIN(number.Length(), number.Text(), name.Length(), name.Text());
            break;
        }
#endif
        default: break;
    }
}

// The printer's side of the run: a fault of the virtual printer, or any bytes as replies.
void SetUpPrinter(FuzzedDataProvider& in, tarvik::inprocess::InProcessPlatform& os) {
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
        os.scripted = true;
        const int answers = in.ConsumeIntegralInRange(0, 12);
        for (int i = 0; i < answers; ++i) os.scriptedAnswers.push_back(in.ConsumeRandomLengthString(40));
        return;
    }
    static const char* const kLines[] = {"silent all", "silent dle", "silent enq", "silent query", "truncate on",
                                         "busy on", "paper-out on", "mechanism on", "delay 30"};
    std::string message;
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: break;  // a healthy printer
        case 1: os.Faults().Apply(kLines[in.ConsumeIntegralInRange<size_t>(0, std::size(kLines) - 1)], &message); break;
        case 2: os.Faults().dleAnswer = in.ConsumeIntegral<uint8_t>(); break;
        case 3: os.Faults().enqAnswer = in.ConsumeIntegral<uint8_t>(); break;
        case 4: os.Faults().garbage = in.ConsumeRandomLengthString(8); break;
        default:
            os.Faults().nextError = in.ConsumeIntegral<int>();
            os.Faults().nextErrorCount = in.ConsumeIntegralInRange(1, 4);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The library is loaded for each input, so that every input runs alone and a finding
    // reproduces from its file.
    InProcessDriver driver(in.ConsumeIntegralInRange(0, 5));
    SetUpPrinter(in, driver.Os());
    const int calls = in.ConsumeIntegralInRange(1, 8);
    for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) CallOne(in);
    return 0;
}

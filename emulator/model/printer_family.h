// What the printer family behind each of the driver's model codes understands of payment forms,
// deposit packs and the closes that carry them. Every difference between the families is decided
// in FamilyOf; the command handlers only ask.
#pragma once

namespace tarvik::emu {

struct PrinterFamily {
    // The close with payments is the single "$x" summary (2, 3); otherwise the staged "$b",
    // "$y", "$z" sequence, and the printer knows no "$x".
    bool singleClose;
    // Deposit packs come as "6$d" and "10$d" (0, 1, 4, 5).
    bool packCommands;
    // Deposit packs come as sale lines with the letter P (3).
    bool packSaleLines;
    // The amount of a pack command or deposit line is its value, unit price times count (4),
    // not the unit price.
    bool packAmountIsValue;
    // A "$b" form name ends with CR and an empty line follows it (4); otherwise the name is
    // filled with spaces to 15 characters and ended by one CR.
    bool formNameCrEnded;
    // "$y" lists the forms paid and announces how many (5); otherwise it carries the paid sum in
    // its cash place and no form.
    bool listedSummary;
    // The last flag ahead of "$y" in the unlisted layout.
    long summaryFlag;
};

constexpr int kLowestModelCode = 0;
constexpr int kHighestModelCode = 5;

// The family of a model code from kLowestModelCode to kHighestModelCode.
const PrinterFamily& FamilyOf(int modelCode);

}  // namespace tarvik::emu

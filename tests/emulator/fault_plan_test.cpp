/*
 * Tests FaultPlan's text commands. Each line given to Apply sets or clears fault fields, and a
 * line it cannot parse is refused with a message quoting that line, leaving the plan untouched.
 * Describe prints the plan as lines that Apply reads back into an equal plan. The last test checks
 * the order in which TakeInjectedError hands out the errors it was given.
 */
#include "emulator/fault_plan.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarvik::emu {
namespace {

TEST(FaultPlan, CommandsSetTheirFaults) {
    FaultPlan plan;
    std::string message;
    for (const char* line : {"silent dle", "silent query", "dle-answer 0x7C", "enq-answer 00", "garbage 41 0x1b ff",
                             "truncate on", "delay 25", "busy on", "paper-out on", "mechanism on", "hangup on",
                             "error 17 next 3", "ERROR 23 FAMILY $l", "error -1 family #e"}) {
        EXPECT_TRUE(plan.Apply(line, &message)) << line << ": " << message;
    }
    EXPECT_TRUE(plan.silentDle);
    // Each "silent" command sets only its own flag, so the ENQ stays answered.
    EXPECT_FALSE(plan.silentEnq);
    EXPECT_TRUE(plan.silentQuery);
    EXPECT_EQ(plan.dleAnswer, std::optional<std::uint8_t>(0x7C));
    EXPECT_EQ(plan.enqAnswer, std::optional<std::uint8_t>(0x00));
    EXPECT_EQ(plan.garbage, "A\x1b\xff");
    EXPECT_TRUE(plan.truncateQueryReply);
    EXPECT_EQ(plan.byteDelayMs, 25);
    EXPECT_TRUE(plan.busy && plan.paperOut && plan.mechanismError && plan.hangup);
    EXPECT_EQ(plan.nextError, 17);
    EXPECT_EQ(plan.nextErrorCount, 3);
    EXPECT_EQ(plan.familyErrors, (std::map<std::string, int>{{"$l", 23}, {"#e", -1}}));

    // One "off" per kind clears it all: "silent off" every silent flag, "error off" both the
    // counted and the family errors.
    for (const char* line : {"silent off", "dle-answer off", "enq-answer off", "garbage off", "truncate off",
                             "delay 0", "busy off", "paper-out off", "mechanism off", "hangup off", "error off"}) {
        EXPECT_TRUE(plan.Apply(line, &message)) << line;
    }
    EXPECT_EQ(plan.Describe(), "no faults\n");
}

TEST(FaultPlan, AnEnqAnswerUntilACommandReadsBackAndGoesWithOff) {
    FaultPlan plan;
    // "until" keeps the ENQ answer in force until the command given after it.
    ASSERT_TRUE(plan.Apply("enq-answer 6e until 0$e", nullptr));
    EXPECT_EQ(plan.enqAnswer, std::optional<std::uint8_t>(0x6E));
    EXPECT_EQ(plan.enqAnswerUntil, "0$e");
    FaultPlan copy;
    // Describe's output ends with a newline; dropping it passes Apply a single line, showing that
    // the "until" part fits on one line.
    ASSERT_TRUE(copy.Apply(plan.Describe().substr(0, plan.Describe().size() - 1), nullptr)) << plan.Describe();
    EXPECT_EQ(copy.Describe(), plan.Describe());
    ASSERT_TRUE(plan.Apply("enq-answer off", nullptr));
    EXPECT_EQ(plan.Describe(), "no faults\n");
    // A bad byte is refused even with an "until" part.
    EXPECT_FALSE(plan.Apply("enq-answer zz until 0$e", nullptr));
}

TEST(FaultPlan, RefusesWhatItDoesNotUnderstand) {
    // Refused are a missing or unknown argument, a byte over 0xFF, a negative or non-numeric
    // delay, an error with neither "next" nor "family", a count of 0, and a family that is not one
    // "$" or "#" plus one letter.
    for (const char* line : {"", "bogus", "silent", "silent everything", "dle-answer 100", "dle-answer zz",
                             "garbage", "garbage 1 2 xyz", "delay -1", "delay soon", "busy yes", "error 5",
                             "error 5 next 0", "error x next 1", "error 5 family l", "error 5 family $lx",
                             "clear now"}) {
        FaultPlan plan;
        std::string message;
        EXPECT_FALSE(plan.Apply(line, &message)) << line;
        EXPECT_FALSE(message.empty()) << line;
        // The message must end with the refused line itself. For the empty line this compares two
        // empty strings.
        EXPECT_EQ(message.substr(message.size() - std::string(line).size()), line) << "the line quoted: " << message;
        EXPECT_EQ(plan.Describe(), "no faults\n") << line;
    }
}

TEST(FaultPlan, DescribeReadsBackAsTheSamePlan) {
    FaultPlan plan;
    for (const char* line : {"silent enq", "enq-answer 6c", "garbage 00 10", "delay 3", "paper-out on",
                             "error 9 next 2", "error 40 family $e"})
        ASSERT_TRUE(plan.Apply(line, nullptr)) << line;
    FaultPlan copy;
    std::istringstream lines(plan.Describe());
    // Read back one line at a time, as a fault file or console would feed them.
    for (std::string line; std::getline(lines, line);) ASSERT_TRUE(copy.Apply(line, nullptr)) << line;
    EXPECT_EQ(copy.Describe(), plan.Describe());
    std::string message;
    // "status" is accepted and changes nothing; it returns Describe's text in the message.
    ASSERT_TRUE(plan.Apply("status", &message));
    EXPECT_EQ(message, plan.Describe());
    ASSERT_TRUE(plan.Apply("clear", nullptr));
    EXPECT_EQ(plan.Describe(), "no faults\n");
}

TEST(FaultPlan, NextErrorsAreUsedUpBeforeFamilyErrors) {
    FaultPlan plan;
    plan.Apply("error 3 next 1", nullptr);
    plan.Apply("error 8 family $l", nullptr);
    // The start command takes no counted error, even with one pending.
    EXPECT_EQ(plan.TakeInjectedError("#e"), std::nullopt);  // the start command passes
    EXPECT_EQ(plan.TakeInjectedError("$l"), 3);
    // The counted error is used up, so the family's own error comes next; a family with nothing
    // set gets none.
    EXPECT_EQ(plan.TakeInjectedError("$l"), 8);
    EXPECT_EQ(plan.TakeInjectedError("$h"), std::nullopt);
}

}  // namespace
}  // namespace tarvik::emu

// Faults the virtual printer can be told to show: silence, wrong answer bytes, noise, cut replies,
// slow output, refused commands, status bits and a dropped line. The same plan is set from command
// line flags, from the control channel of the running program and from tests, through one small
// text language (Apply) or directly through the fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarvik::emu {

struct FaultPlan {
    // Answers left out.
    bool silentDle = false;
    bool silentEnq = false;
    bool silentQuery = false;  // no reply to the error query

    // A fixed byte answering DLE or ENQ in place of the real status.
    std::optional<std::uint8_t> dleAnswer;
    std::optional<std::uint8_t> enqAnswer;
    // With enqAnswer: only until a command of this family ("$e") or with this whole payload
    // ("0$e", the cancel) comes, then the real status again. A printer still finishing a close
    // answers "receipt held" until the cancel comes and finds nothing to cancel.
    std::string enqAnswerUntil;

    // Bytes sent in front of every answer (control-byte answers and error-query replies).
    std::string garbage;

    // The error-query reply goes out without its closing ESC '\'.
    bool truncateQueryReply = false;

    // Extra time per byte sent, on top of the line speed.
    int byteDelayMs = 0;

    // DLE status bits: busy clears bit 2, paperOut sets bit 1, mechanismError sets bit 0.
    bool busy = false;
    bool paperOut = false;
    bool mechanismError = false;

    // The line is down: the pseudo-terminal is closed, the device is gone until this is cleared
    // (listening on TCP: the connection and the listener are closed).
    bool hangup = false;

    // Refused commands: the next `nextErrorCount` commands get `nextError`; every command of a
    // family ("$l", "#e", ...) gets the number mapped to it. The command is then not carried out.
    int nextError = 0;
    int nextErrorCount = 0;
    std::map<std::string, int> familyErrors;

    // The error number injected for a command of this family, if any; uses up one of the "next N".
    // The error query never comes here, and the start command ("#e") only meets family errors.
    std::optional<int> TakeInjectedError(const std::string& family);

    // Carries out one line of the control language (see Help). Returns false with a message for a
    // line it does not understand; "status" answers with Describe() in the message.
    bool Apply(const std::string& line, std::string* message);

    // The faults in force, one per line; "no faults" when there are none.
    std::string Describe() const;

    // The control language, for --help.
    static const char* Help();
};

}  // namespace tarvik::emu

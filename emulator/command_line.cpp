/*
 * Turns argv into a CommandLine and supplies the help and version texts. ParseCommandLine walks
 * the arguments from left to right. It sets flags, stores each option's value in the matching
 * field and checks the numeric ones, and it stops at the first problem with a message in *error.
 * Help and version only set flags and parsing goes on after them, so a later bad option still
 * fails the whole line. Usage appends FaultPlan's fault-command help, so that text is written once
 * and shown in both places.
 */
#include "emulator/command_line.h"

#include <cstdlib>

#include "emulator/fault_plan.h"
#include "emulator/model/printer_family.h"

namespace tarvik::emu {

// Fields not named on the command line keep whatever the caller put in *line. A repeated text
// option keeps its last value, while each --fault is appended.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help") {
            line->help = true;
            continue;
        }
        if (option == "--version") {
            line->version = true;
            continue;
        }
        // text points at the string field of the five plain text options. --baud, --fault and
        // --model leave it null and are told apart again once their value has been read.
        std::string* text = nullptr;
        if (option == "--link") text = &line->link;
        else if (option == "--listen") text = &line->listen;
        else if (option == "--journal") text = &line->journal;
        else if (option == "--log") text = &line->log;
        else if (option == "--control") text = &line->control;
        else if (option != "--baud" && option != "--fault" && option != "--model") {
            *error = "unknown option " + option;
            return false;
        }
        // The following argument is always taken as the value, even when it starts with dashes:
        // "--link --baud" sets link to "--baud".
        if (i + 1 >= argc) {
            *error = option + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (text) {
            *text = value;
        } else if (option == "--fault") {
            line->faults.push_back(value);
        } else if (option == "--model") {
            char* end = nullptr;
            const long model = std::strtol(value.c_str(), &end, 10);
            // strtol must consume the whole value, so "3x" leaves end at 'x' and is refused. The
            // empty test is needed because an empty value would otherwise pass as 0, since end
            // then points at its zero byte.
            if (value.empty() || *end != '\0' || model < kLowestModelCode || model > kHighestModelCode) {
                *error = "--model takes a model code from 0 to 5";
                return false;
            }
            line->model = static_cast<int>(model);
        } else {
            char* end = nullptr;
            const long baud = std::strtol(value.c_str(), &end, 10);
            // The same whole-text test applies to the speed. 0 is accepted and means no pacing,
            // and anything above 4000000 is refused.
            if (value.empty() || *end != '\0' || baud < 0 || baud > 4000000) {
                *error = "--baud takes a speed in bits per second (0: no pacing)";
                return false;
            }
            line->baud = static_cast<int>(baud);
        }
    }
    // This is checked only after every option is read, so the order in which --link and --listen
    // appear does not matter.
    if (!line->link.empty() && !line->listen.empty()) {
        *error = "--link names a pseudo-terminal; a printer with --listen has none";
        return false;
    }
    return true;
}

// The first part is made a std::string so that FaultPlan::Help and the trailing literals can be
// joined to it with +.
std::string Usage() {
    return std::string(
               "Usage: tarvik-printer [options]\n"
               "A virtual fiscal printer on a pseudo-terminal (or a TCP port). The first line on standard\n"
               "output is the device to open as the serial port; the paper follows as it is printed.\n"
               "\n"
               "  --link PATH      make PATH a symlink to the device (removed at exit)\n"
               "  --listen HOST:PORT\n"
               "                   serve the printer over TCP instead, as a serial device server does:\n"
               "                   one connection at a time (another one is closed at once), the\n"
               "                   printer's state kept between them. PORT 0 picks a free port; the\n"
               "                   first line on standard output is then the driver's Port, such as\n"
               "                   tcp://127.0.0.1:9100. IPv6: [::1]:9100. \"hangup on\" closes the\n"
               "                   connection and stops listening until \"hangup off\". No\n"
               "                   authentication: listen on loopback or a trusted segment only\n"
               "  --baud N         send answers as slowly as a line of N bit/s would (10 bits a byte)\n"
               "  --model N        be the printer family behind the driver's model code N (default 0):\n"
               "                   0, 1 staged close (\"$b\", \"$y\", \"$z\"), packs with \"6$d\"/\"10$d\";\n"
               "                   2 single close \"$x\", no packs; 3 \"$x\", packs as P sale lines;\n"
               "                   4 staged, pack amounts are price x count, form names end with CR;\n"
               "                   5 staged, \"$y\" lists the forms paid\n"
               "  --journal FILE   append every finished document to FILE\n"
               "  --log FILE       append a wire log to FILE: every byte with its time, in hex and text;\n"
               "                   RX = from the driver, TX = from the printer, -- = line events\n"
               "  --control PATH   create a FIFO at PATH taking fault commands, one a line, while running\n"
               "                   (echo 'silent dle' > PATH); answers go to standard error\n"
               "  --fault CMD      a fault command in force from the start (may be repeated)\n"
               "  -h, --help       this text\n"
               "  --version        the program's version\n"
               "\n") +
           FaultPlan::Help() +
           "\nFrames the printer refuses by itself get error number 2 (frame not carried out): a command\n"
           "other than the error query 0#s and the display text 2$d... without its two upper-case hex\n"
           "checksum digits or with wrong ones, an empty frame, or more than 4096 bytes without ESC '\\'.\n"
           "\nSIGINT or SIGTERM end it cleanly. The driver may close and reopen the port (or connect\n"
           "again) at any time.\n";
}

// Ends in a newline, like Usage, so the caller can print it as it is.
std::string VersionText() { return std::string("tarvik-printer ") + TARVIK_VERSION + "\n"; }

}  // namespace tarvik::emu

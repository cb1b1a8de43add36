// The one seam between the driver and the operating system. Core, receipt and services code
// reach the serial port, the settings hives, the trace, sleeping and the library's own file
// version only through these interfaces; posix/ and win32/ implement them, and the tests give the
// driver a fake one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace tarvik {

// The time-outs the driver works with, in milliseconds, in the meaning Windows gives its serial
// ports: a read of n bytes waits at most ReadTotalMultiplier * n + ReadTotalConstant in all and at
// most ReadInterval between two bytes; a write of n bytes at most WriteTotalMultiplier * n +
// WriteTotalConstant. Zero in a total field means no total limit.
struct CommTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

// What one read of a byte came to.
enum class ReadOutcome {
    Byte,      // a byte arrived
    TimedOut,  // nothing arrived within the wait
    Failed,    // the line failed (hung up, unplugged, refused)
};

// An open serial port, held exclusively, as the driver uses it. None of the operations throws.
// The port's own settings belong to its user: Configure saves whatever it changes, and Restore or
// the port's end puts the line back as it was found.
class SerialPort {
public:
    // Closes the port (without putting its settings back: that is Restore's job). In a process
    // that did not open the port (a child made by fork()), nothing on the line is touched.
    virtual ~SerialPort() = default;

    // Readies the port for the driver: saves what it changes, throws away whatever waits to be
    // read, applies the time-outs and the port's own line settings in the form the driver needs
    // (every byte passed unchanged both ways, NUL bytes kept). False when the port does not take
    // them; what was changed is then put back already. *bitsPerSecond receives the line speed,
    // 0 when the port has none.
    virtual bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) = 0;
    // Throws away whatever waits in both directions and puts back what Configure changed.
    virtual void Restore() = 0;
    // Raises DTR where the line has one; the result is only informative.
    virtual bool RaiseDtr() = 0;
    // Throws away every byte received and not yet read.
    virtual bool DiscardInput() = 0;
    // Sends the bytes within the write time-out; false when not all of them went out.
    virtual bool Write(const uint8_t* data, uint32_t length) = 0;
    // Reads one byte, waiting at most the read time-out for one byte and never longer than
    // longestWaitMs.
    virtual ReadOutcome ReadByte(uint8_t* byte, uint32_t longestWaitMs) = 0;
    // Hands out a byte the port has already received and holds itself, with no wait and no system
    // call; false when it holds none (a port without a buffer of its own never does).
    virtual bool TakeReceived(uint8_t* /*byte*/) { return false; }
    // True in a process that did not open the port (a child made by fork()): the port is the
    // parent's, and every operation fails without touching the line.
    virtual bool Inherited() const { return false; }
};

enum class Hive { CurrentUser, LocalMachine };

// Registry value types, with the Win32 numbers.
namespace reg_type {
constexpr uint32_t None = 0;
constexpr uint32_t Sz = 1;
constexpr uint32_t ExpandSz = 2;
constexpr uint32_t Binary = 3;
constexpr uint32_t Dword = 4;
constexpr uint32_t MultiSz = 7;
}  // namespace reg_type

class Platform {
public:
    virtual ~Platform() = default;

    // Opens the port by name for exclusive use; null when it cannot be opened (no such port, held
    // by another process, refused), with the reason traced in words a user understands.
    virtual std::unique_ptr<SerialPort> OpenSerial(const std::string& name) = 0;

    // Reads one value of a key in a hive into data, whose capacity goes in through *size; *size
    // comes back as the number of bytes stored. False when the key or the value does not exist,
    // cannot be read, or does not fit.
    virtual bool QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName,
                                    uint32_t* type, uint8_t* data, uint32_t* size) = 0;

    // Why a value is not found in a hive, in words a user can act on: the file or key looked in and
    // what it lacks. Empty when the platform cannot say more than that the value is absent.
    virtual std::string MissingValueCause(Hive /*hive*/, const std::string& /*keyPath*/,
                                          const std::string& /*valueName*/) {
        return {};
    }

    // One line of the debug trace.
    virtual void Trace(const std::string& line) = 0;
    // Whether a trace line would go anywhere now, so that the driver composes none for nothing.
    virtual bool Tracing() { return true; }
    virtual void Sleep(uint32_t milliseconds) = 0;
    // A clock that only goes forward, in milliseconds from any start; sleeps and waits advance it.
    virtual uint64_t MonotonicMs() {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }

    // The fixed file version of the library's own file, as the two 32-bit halves of the version
    // resource (major in the high 16 bits of mostSignificant). False when it cannot be read.
    virtual bool FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) = 0;

    // Every buffer the driver holds comes from here, so that a test can refuse one.
    virtual void* Allocate(std::size_t size) { return std::malloc(size); }
    virtual void Release(void* block) { std::free(block); }
};

}  // namespace tarvik

// The bits of the status word (FP_GETSTATUS) named once, for the tool and the service: a short key
// for scripts and a meaning for people. The masks themselves are the driver's, from
// services/status_word.h; this header only names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::plan {

struct StatusBit {
    uint32_t mask;
    const char* name;     // a short key for scripts
    const char* meaning;  // for people
};

// Every bit the driver can set, lowest first; the four bits the driver always sets come last in
// AlwaysSetBits and are not in this list.
const std::vector<StatusBit>& StatusBits();

// The bits the driver sets in every word (they say nothing about the printer).
uint32_t AlwaysSetBits();

// The bits of a word that say something, lowest first.
std::vector<StatusBit> TellingBits(uint32_t word);

// The printer holds a receipt in progress (ENQ answer bit 1).
bool HoldsReceipt(uint32_t word);

// What a status reading made after a failed call says about the cause, in words for people, most
// pressing first: not answering (statusResult 5), paper out, mechanism fault, busy, a receipt the
// printer still holds (left out when a receipt is expected to be open). statusResult is the
// reading's own result code. Empty when nothing shows.
std::vector<std::string> FaultCauses(int statusResult, uint32_t word, bool receiptExpected);

}  // namespace tarvik::plan

"""What a failed call means in English, and what the printer's state says about its cause, in the
words the tarvik tool uses. The tool's tables live in its own code, not in the libraries this
binding loads, so they are repeated here; the binding's tests hold the two to the same texts."""

ENGLISH = {
    0: "success",
    1: "wrong data sent to the printer: an argument does not fit",
    2: "the receipt's sum counter overflowed",
    3: "printer clock error",
    4: "date error",
    5: "input/output error: the printer did not answer, or not as expected",
    8: "cannot connect to the port",
    9: "the operation cannot be carried out",
    11: "calls of a receipt in the wrong order (no receipt open, or one already open)",
    12: "the receipt holds as many lines as it can",
    13: "item description too long",
    14: "the receipt took too long",
    15: "a character that cannot be printed",
    21: "wrong discount or surcharge",
    22: "the total sent differs from the printer's, or the payments do not cover it",
    23: "a line's value differs from the one the printer works out",
    24: "a payment form the printer does not take, or too many forms",
    31: "wrong item name",
    32: "the item is blocked and cannot be sold",
    33: "quantity out of range",
    34: "price or value out of range",
    35: "wrong tax rate",
    36: "error correcting a sale line",
    41: "no room to record the item",
    42: "the printer has no VAT rates set",
    198: "error calling a function of the printer driver",
    199: "error loading the printer driver",
    255: "unspecified error",
}

NOT_ANSWERING = "the printer does not answer: check its power, the cable and the port"
PORT_NOT_OPENED = "the port cannot be opened"
PAPER_OUT = "paper out (or a printer fault): load paper, close the cover"
MECHANISM = "mechanism error: check the print head and the cover"
BUSY = "the printer is busy (not ready): wait, then try again"
RECEIPT_HELD = "the printer still holds a receipt in progress"
MEMORY_FULL = "the printer's memory is full"


def english_gloss(code):
    """The English gloss of a result code; empty for a code without one."""
    return ENGLISH.get(code, "")


def fault_causes(status_result, word, receipt_expected):
    """What a status reading made after a failed call says, most pressing first: status_result is
    the reading's own result code, word its status word; a receipt in progress is no cause when
    one is expected to be open."""
    if status_result == 5:
        return [NOT_ANSWERING]
    if status_result == 8:
        return [PORT_NOT_OPENED]
    causes = []
    if word & 0x800:
        causes.append(PAPER_OUT)
    if word & 0x400:
        causes.append(MECHANISM)
    if word & 0x200:
        causes.append(BUSY)
    if word & 0x80 and not receipt_expected:
        causes.append(RECEIPT_HELD)
    if word & 0x4000:
        causes.append(MEMORY_FULL)
    return causes

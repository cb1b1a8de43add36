"""The printer's status word (FP_GETSTATUS) as named flags."""
import enum


class Status(enum.IntFlag):
    COMMAND_ERROR = 0x00000001        # last command not carried out, or a command error
    TRANSACTION_ERROR = 0x00000002    # close not confirmed, or an error about the sale
    PRINTER_ERROR_14 = 0x00000020     # the printer reported error number 14
    RECEIPT_IN_PROGRESS = 0x00000080  # the printer holds a receipt in progress
    STATE_INCOMPLETE = 0x00000100     # the state was not read to the end (or error 2 or 9)
    PRINTER_NOT_READY = 0x00000200    # not ready
    MECHANISM_ERROR = 0x00000400      # mechanism error
    PAPER_OUT = 0x00000800            # paper out or printer fault
    CLOCK_OR_IO_ERROR = 0x00002000    # clock, date or I/O error (printer error 1, 5 or 40)
    MEMORY_FULL = 0x00004000          # no room in the printer's memory (error 24 or 28)
    FISCAL_MODE = 0x01000000          # the printer is in fiscal mode
    ALWAYS_1 = 0x00020000             # the four bits the driver always sets
    ALWAYS_2 = 0x00100000
    ALWAYS_3 = 0x00400000
    ALWAYS_4 = 0x04000000

    @property
    def faults(self):
        """The flags that say something is wrong, without the bits that are always set."""
        return self & ~(Status.ALWAYS_1 | Status.ALWAYS_2 | Status.ALWAYS_3 | Status.ALWAYS_4
                        | Status.RECEIPT_IN_PROGRESS | Status.FISCAL_MODE)

#!/usr/bin/env python3
"""A point-of-sale program's receipt through the Python binding: the printer's state, a receipt of
two lines paid partly by card, and the reason when the printer refuses.

    PYTHONPATH=bindings/python LD_LIBRARY_PATH=build/linux/lib python3 examples/receipt.py [quenda]

The port comes from the driver's settings (Port in ~/.config/tarvik/user.reg on Linux, the registry
on Windows). Exit status 0 when the receipt is printed."""

import sys

import tarvik


def main():
    printer = tarvik.Printer(sys.argv[1] if len(sys.argv) > 1 else "quenda")
    try:
        status = printer.status()
        print(f"status word: 0x{int(status):08X}, faults: {status.faults!r}")
        with printer.receipt("Sklep Pod Lipą") as receipt:
            receipt.add("Chleb żytni", 2, "szt", "4.50", "A")
            receipt.add("Gruszki klapsy", "1,25", "kg", "6.80", "B")
            receipt.pay(2, "10.00", "Karta")
            receipt.pay(0, "10.00", "Gotówka")
            receipt.close_ex()
        print("printed, total", receipt.total)
    except tarvik.PrinterError as error:
        # The receipt, when open, was cancelled on the printer as the block ended.
        print(f"{error.function}: {error.code} {error.message}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""A receipt as a with block: opened on entry, cancelled on the printer when the block raises."""
import decimal

from .printer import PrinterError, to_decimal


class Receipt:
    """Sale lines, packs and payments of one receipt; the total of the close defaults to the sum
    of the lines' values. A block that ends without a close cancels the receipt and raises."""

    def __init__(self, printer, line1=None, line2=None, line3=None):
        self.printer = printer
        self.header = (line1, line2, line3)
        self.total = decimal.Decimal("0.00")
        self.closed = False

    def __enter__(self):
        self.printer.open_receipt(*self.header)
        return self

    def __exit__(self, kind, error, traceback):
        if self.closed:
            return False
        try:
            self.printer.cancel_receipt()
        except PrinterError as cancel_error:
            if error is None:
                raise
            if hasattr(error, "add_note"):  # Python 3.11 on
                error.add_note("the receipt could not be cancelled: %s" % cancel_error)
        if error is None:
            raise RuntimeError("the receipt was not closed; it has been cancelled")
        return False

    def add(self, name, quantity, unit, price, rate, value=None):
        """A sale line; returns its value."""
        value = self.printer.add_line(name, quantity, unit, price, rate, value)
        self.total += value
        return value

    def pack(self, code, quantity, price):
        self.printer.add_pack(code, quantity, price)

    def return_pack(self, code, quantity, price):
        self.printer.return_pack(code, quantity, price)

    def pay(self, form, amount, name=None):
        self.printer.add_payment(form, amount, name)

    def close(self, total=None, line1=None, line2=None, line3=None):
        """The plain close with up to three footer lines."""
        self.printer.close_receipt(self._total(total), line1, line2, line3)
        self.closed = True

    def close_ex(self, total=None):
        """The close with payments and packs."""
        self.printer.close_receipt_ex(self._total(total))
        self.closed = True

    def _total(self, total):
        return self.total if total is None else to_decimal(total, "total")

"""A printer driven through one of the tarvik libraries: every function, with str texts in
Windows-1250, amounts as Decimal, str or int, and PrinterError for any result other than 0."""
import ctypes
import datetime
import decimal
from collections import namedtuple

from . import _native
from .errors import english_gloss, fault_causes
from .status import Status

ENCODING = "cp1250"
_MAX_LENGTH = 0x7FFF  # the driver reads a length's low 16 bits as a signed number

DriverInfo = namedtuple("DriverInfo", "description version name")
ReportType = namedtuple("ReportType", "name needs_dates")

DAILY_REPORT = 1
PERIOD_REPORT = 2


class PrinterError(Exception):
    """A call that returned a result code other than 0.

    code: the result code; message: the driver's message for it; english: its English gloss
    (empty for a code without one); function: the FP_ name; status: the status word (Status) of
    FP_GETSTATUS itself, or of the reading made after another call failed to find the cause, else
    None; causes: what that reading says, in words (paper out, receipt held, busy, not answering),
    most pressing first; cause: the first of them, or None."""

    def __init__(self, function, code, message, status=None, causes=()):
        self.function = function
        self.code = code
        self.message = message
        self.english = english_gloss(code)
        self.status = status
        self.causes = list(causes)
        text = "%s: %d %s" % (function, code, message)
        if self.english:
            text += " (%s)" % self.english
        if self.causes:
            text += "; cause: " + "; ".join(self.causes)
        super().__init__(text)

    @property
    def cause(self):
        return self.causes[0] if self.causes else None


def check_length(text, most, what):
    """Refuses a text longer than the field the printer prints it in, as the tarvik tool does:
    the printer would cut it or refuse the command. Counts the text's bytes in Windows-1250."""
    data = encode(text, what)
    if len(data) > most:
        shown = text if isinstance(text, str) else data.decode(ENCODING, "replace")
        raise ValueError("%s %r has %d characters; the printer keeps %d" % (what, shown, len(data), most))
    return text


def encode(text, what="text"):
    """A text as the driver's bytes: str in Windows-1250 (bytes as given); None is empty.
    ValueError for a character without a byte in Windows-1250 or a zero byte, which would end
    the text early."""
    if text is None:
        return b""
    if isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    elif isinstance(text, str):
        try:
            data = text.encode(ENCODING)
        except UnicodeEncodeError as error:
            character = text[error.start]
            raise ValueError("%s %r: the character %r (U+%04X) has no byte in Windows-1250"
                             % (what, text, character, ord(character))) from None
    else:
        raise TypeError("%s must be str or bytes, not %s" % (what, type(text).__name__))
    if b"\0" in data:
        raise ValueError("%s %r: a zero byte would end the text there" % (what, text))
    if len(data) > _MAX_LENGTH:
        raise ValueError("%s: %d bytes, more than the driver takes" % (what, len(data)))
    return data


def amount_text(amount, what="amount"):
    """An amount or quantity as the driver's text: Decimal or int written with a point; str as
    given (a comma is fine). Float is refused: it cannot hold most amounts exactly."""
    if isinstance(amount, bool) or isinstance(amount, float):
        raise TypeError("%s must be Decimal, str or int, not %s" % (what, type(amount).__name__))
    if isinstance(amount, int):
        return str(amount)
    if isinstance(amount, decimal.Decimal):
        if not amount.is_finite():
            raise ValueError("%s %s is not a finite number" % (what, amount))
        return format(amount, "f")
    if isinstance(amount, str):
        return amount
    raise TypeError("%s must be Decimal, str or int, not %s" % (what, type(amount).__name__))


def to_decimal(amount, what="amount"):
    """An amount as Decimal (a comma read as the decimal point)."""
    text = amount_text(amount, what).strip().replace(",", ".")
    try:
        return decimal.Decimal(text)
    except decimal.InvalidOperation:
        raise ValueError("%s %r is not a number" % (what, amount)) from None


def line_value(quantity, price):
    """Quantity times price as the printer checks it: the quantity to 4 decimals and the price to
    2, each rounded half up, the product rounded half up to 2 decimals."""
    up = decimal.ROUND_HALF_UP
    q = to_decimal(quantity, "quantity").quantize(decimal.Decimal("0.0001"), up)
    p = to_decimal(price, "price").quantize(decimal.Decimal("0.01"), up)
    return (q * p).quantize(decimal.Decimal("0.01"), up)


def _date_text(date):
    if isinstance(date, (datetime.date, datetime.datetime)):
        return "%d/%d/%d" % (date.day, date.month, date.year)
    return date


class Printer:
    """One printer, through one library: quenda, marbel or ostryk (the file name or path of a
    library also works). The library keeps one printer's state for the whole process."""

    def __init__(self, library="quenda"):
        self._dll = _native.load(library)

    def _pair(self, text, what):
        data = encode(text, what)
        return (len(data), data or None)

    # The calls made inside a receipt: the printer holding one is then no cause of a failure.
    _IN_RECEIPT = {"FP_ADDTORECEIPT", "FP_ADDPACK", "FP_RETURNPACK", "FP_ADDPAYMENT", "FP_CLOSERECEIPT",
                   "FP_CLOSERECEIPTEX"}

    def _check(self, function, result):
        if result == 0:
            return
        status, causes = None, []
        # The printer's own state names the cause the result code does not; a port that could not
        # be opened has no state to read.
        if result != 8:
            word = ctypes.c_uint32(0)
            status_result = self._dll.FP_GETSTATUS(ctypes.byref(word))
            status = Status(word.value)
            causes = fault_causes(status_result, word.value, function in self._IN_RECEIPT)
            if status_result != 0:
                status = None  # an incomplete reading is no state to show
        raise PrinterError(function, result, self.error_message(result), status, causes)

    def _call(self, function, *args):
        self._check(function, getattr(self._dll, function)(*args))

    def _open(self, function, *args):
        """An opening; when it fails and the printer holds a receipt anyway (paper out after the
        header), that receipt is cancelled, so the next opening does not find it."""
        try:
            self._call(function, *args)
        except PrinterError as error:
            if error.status is not None and error.status & Status.RECEIPT_IN_PROGRESS:
                try:
                    self.cancel_receipt()
                    error.causes.append("the receipt the printer held has been cancelled")
                except PrinterError as cancel_error:
                    error.causes.append("a cancel was sent for the receipt the printer held and failed: %s"
                                        % cancel_error)
                error.args = (error.args[0] + "; " + error.causes[-1],)
            raise

    # The status word and the driver's messages.

    def status(self):
        """The status word as Status flags. PrinterError (with .status) when the call fails."""
        word = ctypes.c_uint32(0)
        result = self._dll.FP_GETSTATUS(ctypes.byref(word))
        if result != 0:
            raise PrinterError("FP_GETSTATUS", result, self.error_message(result), Status(word.value),
                               fault_causes(result, word.value, False))
        return Status(word.value)

    def error_message(self, code):
        """The driver's message for a result code (FP_ERRINFO)."""
        buffer = ctypes.create_string_buffer(256)
        self._dll.FP_ERRINFO(code, len(buffer) - 1, buffer)
        return buffer.value.decode(ENCODING, "replace")

    def driver_info(self):
        """The library's description, file version and short name (FP_DRIVERINFO)."""
        desc, ver, name = (ctypes.create_string_buffer(128) for _ in range(3))
        self._dll.FP_DRIVERINFO(len(desc) - 1, desc, len(ver) - 1, ver, len(name) - 1, name)
        return DriverInfo(*(b.value.decode(ENCODING, "replace") for b in (desc, ver, name)))

    def report_type(self, report):
        """The name of a report type and whether it takes two dates (FP_REPORTASK)."""
        name = ctypes.create_string_buffer(128)
        flag = ctypes.c_ubyte(0)
        self._dll.FP_REPORTASK(report, len(name) - 1, name, ctypes.byref(flag))
        return ReportType(name.value.decode(ENCODING, "replace"), bool(flag.value))

    # Receipts.

    def open_receipt(self, line1=None, line2=None, line3=None):
        """Opens a receipt with up to three header lines (FP_OPENRECEIPT)."""
        self._open("FP_OPENRECEIPT", *self._pair(check_length(line1, 40, "header line 1"), "header line 1"),
                   *self._pair(check_length(line2, 40, "header line 2"), "header line 2"),
                   *self._pair(check_length(line3, 40, "header line 3"), "header line 3"))

    def open_receipt_number(self, number):
        """Opens a receipt with a receipt number text (FP_OPENRECEIPTNUM)."""
        self._open("FP_OPENRECEIPTNUM", *self._pair(check_length(number, 39, "receipt number"), "receipt number"))

    def add_line(self, name, quantity, unit, price, rate, value=None):
        """A sale line (FP_ADDTORECEIPT). The value, when left out, is worked out as the printer
        checks it. Returns the value sent, as Decimal."""
        check_length(name, 40, "name")
        check_length(unit, 4, "unit")
        if value is None:
            value = line_value(quantity, price)
        self._call("FP_ADDTORECEIPT", *self._pair(name, "name"),
                   *self._pair(amount_text(quantity, "quantity"), "quantity"),
                   *self._pair(unit, "unit"), *self._pair(amount_text(price, "price"), "price"),
                   *self._pair(rate, "rate"), *self._pair(amount_text(value, "value"), "value"))
        return to_decimal(value, "value")

    def close_receipt(self, total, line1=None, line2=None, line3=None):
        """Closes a receipt with its total and up to three footer lines (FP_CLOSERECEIPT)."""
        for number, line in enumerate((line1, line2, line3), 1):
            check_length(line, 40, "footer line %d" % number)
        self._call("FP_CLOSERECEIPT", *self._pair(amount_text(total, "total"), "total"),
                   *self._pair(line1, "footer line 1"), *self._pair(line2, "footer line 2"),
                   *self._pair(line3, "footer line 3"))

    def cancel_receipt(self):
        """Cancels the receipt in progress (FP_CANCELRECEIPT)."""
        self._call("FP_CANCELRECEIPT")

    def add_payment(self, form, amount, name=None):
        """Records a payment on form 0 to 7 for the extended close (FP_ADDPAYMENT)."""
        check_length(name, 15, "payment name")
        self._call("FP_ADDPAYMENT", form, *self._pair(amount_text(amount), "amount"),
                   *self._pair(name, "payment name"))

    def add_pack(self, code, quantity, price):
        """A deposit pack sold (FP_ADDPACK)."""
        self._call("FP_ADDPACK", code, quantity, *self._pair(amount_text(price, "price"), "price"))

    def return_pack(self, code, quantity, price):
        """A deposit pack returned (FP_RETURNPACK)."""
        self._call("FP_RETURNPACK", code, quantity, *self._pair(amount_text(price, "price"), "price"))

    def close_receipt_ex(self, total):
        """Closes a receipt with its payments and packs (FP_CLOSERECEIPTEX)."""
        self._call("FP_CLOSERECEIPTEX", *self._pair(amount_text(total, "total"), "total"))

    def receipt(self, line1=None, line2=None, line3=None):
        """A Receipt for a with block: opened on entry, cancelled when the block raises."""
        from .receipt import Receipt
        return Receipt(self, line1, line2, line3)

    # Reports, display, drawer, cashier, port.

    def report(self, report, first=None, last=None):
        """A report (FP_DOREPORT): DAILY_REPORT, or PERIOD_REPORT from the first to the last day
        (datetime.date or "day/month/year")."""
        self._call("FP_DOREPORT", report, *self._pair(_date_text(first), "first date"),
                   *self._pair(_date_text(last), "last date"))

    def show_display(self, line1, line2=None):
        """Two lines of 20 characters on the customer display (FP_SHOWDISPLAY)."""
        self._call("FP_SHOWDISPLAY", *self._pair(line1, "display line 1"),
                   *self._pair(line2, "display line 2"), 0, 0)

    def clear_display(self):
        """Clears the customer display (FP_CLEARDISPLAY)."""
        self._call("FP_CLEARDISPLAY")

    def show_clock(self):
        """Shows the clock on the customer display (FP_SHOWCLOCK)."""
        self._call("FP_SHOWCLOCK")

    def open_drawer(self):
        """Opens the cash drawer (FP_OPENDRAWER)."""
        self._call("FP_OPENDRAWER", 0)

    def login(self, number, name):
        """Logs a cashier in (FP_LOGIN)."""
        check_length(number, 8, "cashier number")
        check_length(name, 32, "cashier name")
        self._call("FP_LOGIN", *self._pair(number, "cashier number"), *self._pair(name, "cashier name"))

    def release_port(self):
        """Lets the serial port go (FP_RELEASEPORT); the next call opens it again."""
        self._call("FP_RELEASEPORT")

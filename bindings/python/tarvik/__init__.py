"""tarvik: Polish fiscal receipt printers from Python, through the Quenda, Marbel or Ostryk
library (libquenda.so, Quenda.dll, ...)."""
from .errors import english_gloss
from .printer import (DAILY_REPORT, PERIOD_REPORT, DriverInfo, Printer, PrinterError, ReportType,
                      amount_text, encode, line_value)
from .receipt import Receipt
from .status import Status

__all__ = ["Printer", "PrinterError", "Receipt", "Status", "DriverInfo", "ReportType",
           "DAILY_REPORT", "PERIOD_REPORT", "encode", "amount_text", "line_value", "english_gloss"]
__version__ = "1.4.2"

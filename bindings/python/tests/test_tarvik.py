"""The Python binding against the virtual printer: a whole receipt, the errors a program sees, the
services and the library's information."""
import datetime
import json
import os
import pathlib
import subprocess
import sys
from decimal import Decimal

import pytest

import tarvik
from tarvik import _native

from conftest import TOOL


def squeeze(lines):
    return [" ".join(line.split()) for line in lines]


def new_document(virtual_printer, before):
    documents = virtual_printer.documents()
    assert len(documents) == before + 1, "expected one new document in the journal"
    return squeeze(documents[-1])


def test_whole_receipt_with_packs_payments_and_extended_close(printer, virtual_printer):
    before = len(virtual_printer.documents())
    with printer.receipt("Sklep Pod Lipą", "ul. Żółkiewskiego 5, Kraków") as receipt:
        assert printer.status() & tarvik.Status.RECEIPT_IN_PROGRESS
        assert receipt.add("Chleb żytni", 2, "szt", "4.50", "A") == Decimal("9.00")
        receipt.add("Masło extra 200 g", 1, "szt", Decimal("7.99"), "A")
        assert receipt.add("Gruszki klapsy", "1,25", "kg", "6,80", "B") == Decimal("8.50")
        receipt.add("Woda źródlana 1,5 l", 6, "szt", "0.58", "B")
        receipt.pack(1, 6, "0.50")
        receipt.return_pack(1, 2, Decimal("0.5"))
        receipt.pay(2, "20.00", "Karta")
        receipt.pay(0, 20, "Gotówka")
        assert receipt.total == Decimal("28.97")
        receipt.close_ex()
    assert not printer.status() & tarvik.Status.RECEIPT_IN_PROGRESS
    paper = new_document(virtual_printer, before)
    for line in ["Sklep Pod Lipą", "ul. Żółkiewskiego 5, Kraków", "Chleb żytni", "2 szt x 4,50 9,00 A",
                 "Gruszki klapsy", "1,25 kg x 6,80 8,50 B", "Woda źródlana 1,5 l", "SUMA PLN 28,97",
                 "KAUCJE POBRANE 3,00", "KAUCJE ZWRÓCONE -1,00", "DO ZAPŁATY 30,97",
                 "Karta 20,00", "Gotówka 20,00", "RESZTA 9,03"]:
        assert line in paper


def test_plain_close_with_a_footer(printer, virtual_printer):
    before = len(virtual_printer.documents())
    with printer.receipt("Kiosk") as receipt:
        receipt.add("Gazeta", 1, None, "3.20", "B")
        receipt.close(None, "Dziękujemy, zapraszamy ponownie")
    paper = new_document(virtual_printer, before)
    assert "SUMA PLN 3,20" in paper
    assert "Dziękujemy, zapraszamy ponownie" in paper


@pytest.mark.parametrize("text, error, words", [
    ("Jalapeño", ValueError, ["'ñ'", "U+00F1", "Windows-1250"]),
    ("Herbata → 2", ValueError, ["'→'", "U+2192"]),
    ("Chleb\0żytni", ValueError, ["zero byte"]),
    (12, TypeError, ["str or bytes"]),
])
def test_a_text_that_cannot_be_sent_cancels_the_receipt(printer, virtual_printer, text, error, words):
    before = len(virtual_printer.documents())
    with pytest.raises(error) as raised:
        with printer.receipt("Sklep") as receipt:
            receipt.add("Chleb", 1, "szt", "4.50", "A")
            receipt.add(text, 1, "szt", "1.00", "A")
    for word in words:
        assert word in str(raised.value)
    paper = new_document(virtual_printer, before)
    assert "Chleb" in paper and "PARAGON ANULOWANY" in paper
    assert not printer.status() & tarvik.Status.RECEIPT_IN_PROGRESS


def test_windows_1250_texts():
    assert tarvik.encode("Zażółć gęślą jaźń €") == b"Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 \x80"
    assert tarvik.encode(None) == b""
    assert tarvik.encode(b"\xb9") == b"\xb9"


def test_failing_calls_raise_printer_error_with_the_drivers_message(printer, virtual_printer):
    with pytest.raises(tarvik.PrinterError) as raised:
        printer.add_line("Chleb", 1, "szt", "4.50", "A")
    assert (raised.value.function, raised.value.code) == ("FP_ADDTORECEIPT", 11)
    assert raised.value.message == printer.error_message(11) != printer.error_message(12)
    assert raised.value.english == "calls of a receipt in the wrong order (no receipt open, or one already open)"
    assert str(raised.value) == "FP_ADDTORECEIPT: 11 %s (%s)" % (raised.value.message, raised.value.english)
    assert raised.value.causes == [] and raised.value.cause is None

    before = len(virtual_printer.documents())
    with pytest.raises(tarvik.PrinterError) as raised:
        with printer.receipt("Sklep") as receipt:
            receipt.add("Chleb", 1, "szt", "4.50", "Z")  # a rate the printer does not know
    assert raised.value.code == 35
    assert "PARAGON ANULOWANY" in new_document(virtual_printer, before)

    with pytest.raises(tarvik.PrinterError) as raised:
        with printer.receipt("Sklep") as receipt:
            receipt.add("Chleb", 1, "szt", "4.50", "A")
            receipt.pay(0, "4.00", "Gotówka")
            receipt.close_ex()
    assert raised.value.code == 22
    assert not printer.status() & tarvik.Status.RECEIPT_IN_PROGRESS


def test_a_block_that_does_not_close_cancels(printer, virtual_printer):
    before = len(virtual_printer.documents())
    with pytest.raises(RuntimeError, match="not closed"):
        with printer.receipt("Sklep") as receipt:
            receipt.add("Chleb", 1, "szt", "4.50", "A")
    assert "PARAGON ANULOWANY" in new_document(virtual_printer, before)


@pytest.mark.parametrize("amount, text", [
    (Decimal("4.5"), "4.5"), (Decimal("1E+1"), "10"), (7, "7"), ("1,25", "1,25"),
    (2.5, TypeError), (True, TypeError), (Decimal("NaN"), ValueError), (Decimal("-Infinity"), ValueError),
])
def test_amounts(amount, text):
    if isinstance(text, str):
        assert tarvik.amount_text(amount) == text
    else:
        with pytest.raises(text):
            tarvik.amount_text(amount)


@pytest.mark.parametrize("quantity, price, value", [
    (2, "4.50", "9.00"), ("1,25", "6.80", "8.50"), ("0.333", "0.335", "0.11"), ("0.00005", "10", "0.00"),
    ("3", "0.005", "0.03"),
])
def test_line_value_as_the_printer_checks_it(quantity, price, value):
    assert tarvik.line_value(quantity, price) == Decimal(value)


def test_status_word_and_information(printer):
    word = printer.status()
    assert isinstance(word, tarvik.Status)
    always = tarvik.Status.ALWAYS_1 | tarvik.Status.ALWAYS_2 | tarvik.Status.ALWAYS_3 | tarvik.Status.ALWAYS_4
    assert word & always == always and word.faults == 0 and word == 0x04520000 | (word & 0x01000000)
    assert printer.driver_info() == ("Sterownik Ardel Quenda", "1.4.2.35", "Quenda")
    assert printer.report_type(tarvik.DAILY_REPORT) == ("Raport dobowy", False)
    assert printer.report_type(tarvik.PERIOD_REPORT) == ("Raport szczegółowy", True)
    assert printer.error_message(0) and printer.error_message(9999) == "Błąd nieokreślony"


def test_services(printer, virtual_printer):
    printer.login("7", "Anna")
    printer.show_display("Dzień dobry!", "Zażółć")
    assert virtual_printer.display()[-2:] == ["|Dzień dobry!        |", "|Zażółć              |"]
    printer.clear_display()
    printer.show_clock()
    printer.open_drawer()
    before = len(virtual_printer.documents())
    printer.report(tarvik.DAILY_REPORT)
    printer.report(tarvik.PERIOD_REPORT, datetime.date(2026, 12, 1), "12/12/2026")
    printer.status()  # the reports are not confirmed; a status reading waits for them
    documents = virtual_printer.documents()[before:]
    assert any("RAPORT FISKALNY DOBOWY" in " ".join(document) for document in documents)
    assert len(documents) == 2
    with pytest.raises(tarvik.PrinterError) as raised:
        printer.report(tarvik.PERIOD_REPORT, "1/1/2050", "2/1/2050")  # years 1950 to 2049
    assert raised.value.code == 1
    printer.release_port()
    printer.status()


def test_loading_by_name_and_a_library_that_is_not_there(tmp_path):
    library = pathlib.Path(os.environ.get("TARVIK_LIBRARY", str(pathlib.Path(__file__).resolve().parents[3]
                                                                   / "build/linux/lib/libquenda.so")))
    env = dict(os.environ, LD_LIBRARY_PATH=str(library.parent),
               PYTHONPATH=str(pathlib.Path(tarvik.__file__).parents[1]))
    names = subprocess.run(
        [sys.executable, "-c", "import tarvik\nfor n in 'quenda', 'marbel', 'ostryk':\n"
                               "    print(tarvik.Printer(n).driver_info().name)"],
        env=env, capture_output=True, text=True, check=True).stdout.split()
    assert names == ["Quenda", "Marbel", "Ostryk"]
    with pytest.raises(OSError, match="cannot load"):
        tarvik.Printer(str(tmp_path / "libnothing.so"))


def test_a_port_that_cannot_be_opened_gives_the_status_word_with_the_error(printer, virtual_printer, tmp_path):
    settings = pathlib.Path(os.environ["TARVIK_USER_REG"])
    working = settings.read_text()
    settings.write_text(working.replace(str(virtual_printer.link), str(tmp_path / "no-such-port")))
    try:
        printer.release_port()
        with pytest.raises(tarvik.PrinterError) as raised:
            printer.status()
        assert raised.value.code == 8 and raised.value.function == "FP_GETSTATUS"
        assert raised.value.status & tarvik.Status.STATE_INCOMPLETE
    finally:
        settings.write_text(working)
        printer.release_port()
    assert not printer.status().faults


def test_declarations_take_the_argument_bytes_of_the_32_bit_exports():
    # On 32-bit Windows every argument is 4 bytes and a __stdcall function removes them itself: a
    # declaration with one argument too many or too few breaks the caller's stack there.
    exports = pathlib.Path(os.environ.get("TARVIK_EXPORTS", str(pathlib.Path(__file__).resolve().parents[3]
                                                                / "scripts/windows-checks/exports.tsv")))
    table = {fields[0]: int(fields[2]) for fields in
             (line.split("\t") for line in exports.read_text().splitlines() if line.startswith("FP_"))}
    assert len(table) == 20
    assert {name: 4 * len(argtypes) for name, (_, argtypes) in _native.PROTOTYPES.items()} == table


def test_english_glosses_are_the_tools():
    tool = TOOL
    if not tool.exists():
        pytest.skip("the tarvik tool is not built")
    words = []
    for code in range(256):
        words += ["errinfo", str(code)]
    document = json.loads(subprocess.run([str(tool), "--json"] + words, capture_output=True, text=True).stdout)
    assert {action["code"]: action["english"] for action in document["actions"]} == \
        {code: tarvik.english_gloss(code) for code in range(256)}


@pytest.mark.parametrize("faults", [
    ["paper-out on", "mechanism on", "busy on"],
    ["enq-answer 66", "error 9 next 1"],
    ["dle-answer 00"],
])
def test_causes_are_the_tools(printer, virtual_printer, faults):
    tool = TOOL
    if not tool.exists():
        pytest.skip("the tarvik tool is not built")
    printer.release_port()  # the tool opens the port itself
    try:
        for fault in faults:
            virtual_printer.fault(fault)
        run = subprocess.run([str(tool), "--json", "--port", str(virtual_printer.link), "drawer"],
                             capture_output=True, text=True)
        told = json.loads(run.stdout)["actions"][0]["diagnosis"]["causes"]
        for fault in faults:
            virtual_printer.fault(fault)
        with pytest.raises(tarvik.PrinterError) as raised:
            printer.open_drawer()
    finally:
        virtual_printer.fault("clear")
    assert told and raised.value.causes == told


@pytest.mark.parametrize("faults, code, cause", [
    (["paper-out on"], 9, "paper out"),
    (["busy on"], 5, "the printer is busy"),
    (["dle-answer 00"], 5, "the printer does not answer"),
    (["enq-answer 66", "error 9 next 1"], 5, "the printer still holds a receipt"),
])
def test_a_failed_call_names_its_cause(printer, virtual_printer, faults, code, cause):
    try:
        for fault in faults:
            virtual_printer.fault(fault)
        with pytest.raises(tarvik.PrinterError) as raised:
            printer.open_drawer()
    finally:
        virtual_printer.fault("clear")
    assert (raised.value.code, raised.value.english) == (code, tarvik.english_gloss(code))
    assert raised.value.cause.startswith(cause) and cause in str(raised.value)


def test_a_failed_opening_cancels_the_receipt_the_printer_holds(printer, virtual_printer):
    virtual_printer.fault("paper-out on")
    try:
        with pytest.raises(tarvik.PrinterError) as raised:
            with printer.receipt("Sklep"):
                pass
    finally:
        virtual_printer.fault("clear")
    assert raised.value.code == 9 and raised.value.cause.startswith("paper out")
    assert raised.value.status & tarvik.Status.RECEIPT_IN_PROGRESS
    # The printer carries the cancel out; with the paper still out it does not confirm it.
    assert "a cancel was sent for the receipt the printer held" in str(raised.value)
    assert not printer.status() & tarvik.Status.RECEIPT_IN_PROGRESS


@pytest.mark.parametrize("call, keeps", [
    (lambda p: p.open_receipt("x" * 41), 40),
    (lambda p: p.open_receipt(None, None, "ą" * 41), 40),
    (lambda p: p.open_receipt_number("7" * 40), 39),
    (lambda p: p.add_line("Chleb żytni krojony " * 3, 1, "szt", "4.50", "A"), 40),
    (lambda p: p.add_line("Chleb", 1, "sztuk", "4.50", "A"), 4),
    (lambda p: p.close_receipt("1.00", None, "Dziękujemy" * 5), 40),
    (lambda p: p.add_payment(1, "1.00", "Karta płatnicza Visa"), 15),
    (lambda p: p.login("123456789", "Anna"), 8),
    (lambda p: p.login("7", "Anna Maria Zofia Wójcik-Kowalewska"), 32),
])
def test_texts_longer_than_their_field_are_refused_before_sending(printer, virtual_printer, call, keeps):
    before = len(virtual_printer.documents())
    with pytest.raises(ValueError, match="the printer keeps %d$" % keeps):
        call(printer)
    assert len(virtual_printer.documents()) == before
    assert not printer.status() & tarvik.Status.RECEIPT_IN_PROGRESS
    tarvik.printer.check_length("ą" * keeps, keeps, "a text as long as the field")

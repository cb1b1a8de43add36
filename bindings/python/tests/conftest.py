"""The virtual printer for the tests: tarvik-printer on a pseudo-terminal, its journal and paper
in a temporary folder, and the library's settings pointing its port there.

TARVIK_PRINTER names the virtual printer, TARVIK_LIBRARY the library to test and TARVIK_TOOL the
tarvik tool; by default all come from the build tree build/linux of this repository."""
import os
import pathlib
import subprocess
import time

import pytest

import tarvik

REPO = pathlib.Path(__file__).resolve().parents[3]
BUILD = REPO / "build" / "linux"
# The tarvik tool, whose words the binding's errors repeat.
TOOL = pathlib.Path(os.environ.get("TARVIK_TOOL", str(BUILD / "bin" / "tarvik")))


class VirtualPrinter:
    def __init__(self, folder):
        self.link = folder / "printer"
        self.journal = folder / "journal.txt"
        self.paper = folder / "paper.txt"
        self.stderr = folder / "printer.err"
        self.control = folder / "control"
        program = os.environ.get("TARVIK_PRINTER", str(BUILD / "tarvik-printer"))
        with open(self.paper, "wb") as out, open(self.stderr, "wb") as err:
            self.process = subprocess.Popen(
                [program, "--link", str(self.link), "--journal", str(self.journal), "--model", "0",
                 "--control", str(self.control)],
                stdout=out, stderr=err)
        for _ in range(100):
            if self.link.exists() and self.control.exists():
                break
            time.sleep(0.05)
        else:
            self.stop()
            raise RuntimeError("the virtual printer did not start: " + self.stderr.read_text())

    def documents(self):
        """The finished documents of the journal, each a list of lines."""
        if not self.journal.exists():
            return []
        text = self.journal.read_text(encoding="utf-8")
        return [part.splitlines()[1:] for part in text.split("==== ")[1:]]

    def display(self):
        """The customer display's lines, as the printer reported them."""
        return [line.split("display ", 1)[1] for line in self.stderr.read_text(encoding="utf-8").splitlines()
                if line.startswith("tarvik-printer: display ")]

    def fault(self, line):
        """One line of the printer's fault language, in force once the printer has answered it."""
        answered = self.stderr.read_text(encoding="utf-8").count("\n")
        with open(self.control, "w") as control:
            control.write(line + "\n")
        for _ in range(200):
            if self.stderr.read_text(encoding="utf-8").count("\n") > answered:
                return
            time.sleep(0.01)
        raise RuntimeError("the virtual printer did not take: " + line)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


@pytest.fixture(scope="session")
def virtual_printer(tmp_path_factory):
    folder = tmp_path_factory.mktemp("printer")
    (folder / "user.reg").write_text(
        'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n'
        '"Port"="%s"\n' % (folder / "printer"))
    os.environ["TARVIK_USER_REG"] = str(folder / "user.reg")
    os.environ["TARVIK_MACHINE_REG"] = str(folder / "machine.reg")
    printer = VirtualPrinter(folder)
    yield printer
    printer.stop()


@pytest.fixture(scope="session")
def printer(virtual_printer):
    library = tarvik.Printer(os.environ.get("TARVIK_LIBRARY", str(BUILD / "lib" / "libquenda.so")))
    yield library
    library.release_port()

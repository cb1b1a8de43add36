// The C# binding against the virtual printer: a whole receipt, the errors a program sees, the
// services and the library's information. Prints PASS or FAIL per case and a closing count.
// Usage: mono BindingTests.exe TARVIK-PRINTER WORK-FOLDER EXPORTS-TABLE
//   (Tarvik.dll.config maps the library; EXPORTS-TABLE: scripts/windows-checks/exports.tsv)
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using System.Threading;
using Tarvik;

static class BindingTests
{
    static string journal, printerErr, control;
    static Printer printer = new Printer();
    static int passed, failed;

    static void Expect(bool condition, string what) { if (!condition) throw new Exception(what); }

    // The finished documents of the journal, each line with its runs of spaces squeezed.
    static List<string[]> Documents()
    {
        if (!File.Exists(journal)) return new List<string[]>();
        return File.ReadAllText(journal).Split(new[] { "==== " }, StringSplitOptions.RemoveEmptyEntries)
            .Select(d => d.Split('\n').Skip(1).Select(l => Regex.Replace(l.Trim(), " +", " ")).ToArray()).ToList();
    }

    static string[] NewDocument(int before)
    {
        var documents = Documents();
        Expect(documents.Count == before + 1, "expected one new document, the journal has " + (documents.Count - before));
        return documents.Last();
    }

    static void ExpectLines(string[] paper, params string[] lines)
    {
        foreach (var line in lines)
            Expect(paper.Contains(line), "the paper lacks \"" + line + "\":\n  " + string.Join("\n  ", paper));
    }

    static T Throws<T>(Action action) where T : Exception
    {
        try { action(); }
        catch (T error) { return error; }
        throw new Exception("no " + typeof(T).Name);
    }

    static void Case(string name, Action test)
    {
        try { test(); Console.WriteLine("PASS " + name); ++passed; }
        catch (Exception error) { Console.WriteLine("FAIL " + name + ": " + error.Message); ++failed; }
    }

    static void WholeReceipt()
    {
        int before = Documents().Count;
        printer.OpenReceipt("Sklep Pod Lipą", "ul. Żółkiewskiego 5, Kraków");
        Expect((printer.Status() & StatusFlags.ReceiptInProgress) != 0, "no receipt in progress after the opening");
        decimal total = printer.AddLine("Chleb żytni", 2, "szt", 4.50m, "A")
                      + printer.AddLine("Masło extra 200 g", 1, "szt", 7.99m, "A")
                      + printer.AddLine("Gruszki klapsy", 1.25m, "kg", 6.80m, "B")
                      + printer.AddLine("Woda źródlana 1,5 l", 6, "szt", 0.58m, "B");
        Expect(total == 28.97m, "total " + total);
        printer.AddPack(1, 6, 0.50m);
        printer.ReturnPack(1, 2, 0.50m);
        printer.AddPayment(2, 20.00m, "Karta");
        printer.AddPayment(0, 20m, "Gotówka");
        printer.CloseReceiptEx(total);
        Expect((printer.Status() & StatusFlags.ReceiptInProgress) == 0, "a receipt in progress after the close");
        ExpectLines(NewDocument(before), "Sklep Pod Lipą", "ul. Żółkiewskiego 5, Kraków", "Chleb żytni",
                    "2 szt x 4,50 9,00 A", "1,25 kg x 6,80 8,50 B", "Woda źródlana 1,5 l", "SUMA PLN 28,97",
                    "KAUCJE POBRANE 3,00", "KAUCJE ZWRÓCONE -1,00", "DO ZAPŁATY 30,97", "Karta 20,00",
                    "Gotówka 20,00", "RESZTA 9,03");
    }

    static void PlainClose()
    {
        int before = Documents().Count;
        printer.OpenReceipt("Kiosk");
        printer.AddLine("Gazeta", 1, null, 3.20m, "B");
        printer.CloseReceipt(3.20m, "Dziękujemy, zapraszamy ponownie");
        ExpectLines(NewDocument(before), "SUMA PLN 3,20", "Dziękujemy, zapraszamy ponownie");
    }

    static void WrongEncoding()
    {
        var cases = new[] { new[] { "Jalapeño", "'ñ' (U+00F1)" }, new[] { "Herbata → 2", "'→' (U+2192)" },
                            new[] { "Chleb\0żytni", "zero character" } };
        foreach (var c in cases)
        {
            int before = Documents().Count;
            printer.OpenReceipt("Sklep");
            printer.AddLine("Chleb", 1, "szt", 4.50m, "A");
            var error = Throws<ArgumentException>(() => printer.AddLine(c[0], 1, "szt", 1m, "A"));
            Expect(error.Message.Contains(c[1]) && error.ParamName == "name", "message: " + error.Message);
            printer.CancelReceipt();
            ExpectLines(NewDocument(before), "Chleb", "PARAGON ANULOWANY");
        }
        Expect(Windows1250.GetBytes("Zażółć €").SequenceEqual(new byte[] { 0x5A, 0x61, 0xBF, 0xF3, 0xB3, 0xE6, 0x20, 0x80 }),
               "Windows-1250 bytes of Polish letters");
    }

    static void FailingCalls()
    {
        var cases = new Tuple<string, int, Action>[] {
            Tuple.Create<string, int, Action>("FP_ADDTORECEIPT", 11, () => printer.AddLine("Chleb", 1, "szt", 4.50m, "A")),
            Tuple.Create<string, int, Action>("FP_ADDTORECEIPT", 35, () => {
                printer.OpenReceipt("Sklep");
                printer.AddLine("Chleb", 1, "szt", 4.50m, "Z"); }),
            Tuple.Create<string, int, Action>("FP_CLOSERECEIPTEX", 22, () => {
                printer.OpenReceipt("Sklep");
                printer.AddLine("Chleb", 1, "szt", 4.50m, "A");
                printer.AddPayment(0, 4.00m, "Gotówka");
                printer.CloseReceiptEx(4.50m); }),
            Tuple.Create<string, int, Action>("FP_ADDPAYMENT", 24, () => printer.AddPayment(8, 1m)),
        };
        foreach (var c in cases)
        {
            var error = Throws<PrinterException>(c.Item3);
            Expect(error.Function == c.Item1 && error.Code == c.Item2, "got " + error.Message + ", expected " + c.Item1 + " " + c.Item2);
            Expect(error.DriverMessage == printer.ErrorMessage(c.Item2) && error.DriverMessage.Length > 0, "message " + error.DriverMessage);
            if ((printer.Status() & StatusFlags.ReceiptInProgress) != 0) printer.CancelReceipt();
        }
    }

    // One line of the virtual printer's fault language, in force once the printer has answered it.
    static void Fault(string line)
    {
        int answered = File.ReadAllLines(printerErr).Length;
        // Mono will not open a FIFO for writing as a file; the shell does.
        var write = new ProcessStartInfo("sh", "-c 'printf \"%s\\n\" \"$0\" >\"$1\"' '" + line + "' '" + control + "'");
        write.UseShellExecute = false;
        Process.Start(write).WaitForExit();
        for (int i = 0; i < 200 && File.ReadAllLines(printerErr).Length <= answered; ++i) Thread.Sleep(10);
        Expect(File.ReadAllLines(printerErr).Length > answered, "the virtual printer did not take " + line);
    }

    static void FailuresNameTheirCause()
    {
        var cases = new[] {
            Tuple.Create(new[] { "paper-out on" }, 9, "paper out"),
            Tuple.Create(new[] { "busy on" }, 5, "the printer is busy"),
            Tuple.Create(new[] { "dle-answer 00" }, 5, "the printer does not answer"),
            Tuple.Create(new[] { "enq-answer 66", "error 9 next 1" }, 5, "the printer still holds a receipt"),
        };
        foreach (var c in cases)
        {
            PrinterException error;
            try
            {
                foreach (var fault in c.Item1) Fault(fault);
                error = Throws<PrinterException>(() => printer.OpenDrawer());
            }
            finally { Fault("clear"); }
            Expect(error.Code == c.Item2 && error.Cause != null && error.Cause.StartsWith(c.Item3)
                   && error.Message.Contains("cause: " + c.Item3), c.Item1[0] + ": " + error.Message);
        }
    }

    static void FailedOpeningCancelsTheReceiptThePrinterHolds()
    {
        PrinterException error;
        Fault("paper-out on");
        try { error = Throws<PrinterException>(() => printer.OpenReceipt("Sklep")); }
        finally { Fault("clear"); }
        Expect(error.Code == 9 && error.Cause.StartsWith("paper out"), error.Message);
        Expect(error.Causes.Any(c => c.StartsWith("a cancel was sent for the receipt the printer held")), error.Message);
        Expect((printer.Status() & StatusFlags.ReceiptInProgress) == 0, "the printer still holds the receipt");
    }

    static void TextsLongerThanTheirFieldAreRefused()
    {
        var cases = new Tuple<int, Action>[] {
            Tuple.Create<int, Action>(40, () => printer.OpenReceipt(new string('ą', 41))),
            Tuple.Create<int, Action>(39, () => printer.OpenReceiptNumber(new string('7', 40))),
            Tuple.Create<int, Action>(40, () => printer.AddLine(new string('x', 41), 1, "szt", 1m, "A")),
            Tuple.Create<int, Action>(4, () => printer.AddLine("Chleb", 1, "sztuk", 1m, "A")),
            Tuple.Create<int, Action>(40, () => printer.CloseReceipt(1m, null, new string('x', 41))),
            Tuple.Create<int, Action>(15, () => printer.AddPayment(1, 1m, "Karta płatnicza Visa")),
            Tuple.Create<int, Action>(8, () => printer.Login("123456789", "Anna")),
            Tuple.Create<int, Action>(32, () => printer.Login("7", "Anna Maria Zofia Wójcik-Kowalewska")),
        };
        int before = Documents().Count;
        foreach (var c in cases)
        {
            var error = Throws<ArgumentException>(c.Item2);
            Expect(error.Message.Contains("the printer keeps " + c.Item1), error.Message);
        }
        Expect(Documents().Count == before && (printer.Status() & StatusFlags.ReceiptInProgress) == 0, "something was sent");
    }

    static void StatusAndInformation()
    {
        var word = printer.Status();
        Expect((word & StatusFlags.AlwaysSet) == StatusFlags.AlwaysSet, "status word " + word);
        Expect((word & ~(StatusFlags.AlwaysSet | StatusFlags.FiscalMode)) == 0, "status word " + word);
        var info = printer.DriverInfo();
        Expect(string.Join("|", info) == "Sterownik Ardel Quenda|1.4.2.35|Quenda", "driver info " + string.Join("|", info));
        bool dates;
        Expect(printer.ReportName(1, out dates) == "Raport dobowy" && !dates, "report type 1");
        Expect(printer.ReportName(2, out dates) == "Raport szczegółowy" && dates, "report type 2");
        Expect(printer.ErrorMessage(9999) == "Błąd nieokreślony", "message of an unknown code");
    }

    static void Services()
    {
        printer.Login("7", "Anna");
        printer.ShowDisplay("Dzień dobry!", "Zażółć");
        var display = File.ReadAllLines(printerErr).Where(l => l.StartsWith("tarvik-printer: display ")).ToArray();
        Expect(display.Length >= 2 && display[display.Length - 2].EndsWith("|Dzień dobry!        |")
               && display[display.Length - 1].EndsWith("|Zażółć              |"), "display " + string.Join(" ", display));
        printer.ClearDisplay();
        printer.ShowClock();
        printer.OpenDrawer();
        int before = Documents().Count;
        printer.DailyReport();
        printer.PeriodReport(new DateTime(2026, 12, 1), new DateTime(2026, 12, 12));
        printer.Status();  // the reports are not confirmed; a status reading comes after them
        var reports = Documents().Skip(before).ToList();
        Expect(reports.Count == 2 && reports[0].Contains("RAPORT FISKALNY DOBOWY"), "reports: " + reports.Count);
        var error = Throws<PrinterException>(() => printer.PeriodReport(new DateTime(2050, 1, 1), new DateTime(2050, 1, 2)));
        Expect(error.Code == 1, "a date out of range: " + error.Code);
        printer.ReleasePort();
        printer.Status();
    }

    // On 32-bit Windows every argument is 4 bytes and a __stdcall function removes them itself: a
    // declaration with an argument too many or too few, or another calling convention, breaks the
    // caller's stack there, which no run on Linux shows.
    static void DeclarationsMatchTheExports(string table)
    {
        var bytes = File.ReadAllLines(table).Where(l => l.StartsWith("FP_")).Select(l => l.Split('\t'))
            .ToDictionary(f => f[0], f => int.Parse(f[2]));
        var methods = typeof(NativeMethods).GetMethods(BindingFlags.Public | BindingFlags.Static);
        Expect(methods.Length == 20 && bytes.Count == 20, "20 declarations, 20 exports: " + methods.Length);
        foreach (var method in methods)
        {
            var import = (DllImportAttribute)method.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
            Expect(import.CallingConvention == CallingConvention.StdCall && import.Value == NativeMethods.Library
                   && bytes.ContainsKey(method.Name), method.Name + ": " + import.CallingConvention);
            Expect(4 * method.GetParameters().Length == bytes[method.Name],
                   method.Name + " takes " + 4 * method.GetParameters().Length + " bytes, the DLL " + bytes[method.Name]);
        }
    }

    static int Main(string[] args)
    {
        string work = Path.GetFullPath(args[1]);
        Directory.CreateDirectory(work);
        string link = Path.Combine(work, "printer");
        journal = Path.Combine(work, "journal.txt");
        printerErr = Path.Combine(work, "printer.err");
        control = Path.Combine(work, "control");
        File.Delete(journal);
        File.WriteAllText(Path.Combine(work, "user.reg"), "Windows Registry Editor Version 5.00\n\n" +
                          "[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n\"Port\"=\"" + link + "\"\n");
        Environment.SetEnvironmentVariable("TARVIK_USER_REG", Path.Combine(work, "user.reg"));
        Environment.SetEnvironmentVariable("TARVIK_MACHINE_REG", Path.Combine(work, "machine.reg"));

        var start = new ProcessStartInfo("sh", "-c 'exec \"$0\" --link \"$1\" --journal \"$2\" --model 0 --control \"$5\" >\"$3\" 2>\"$4\"' " +
            string.Join(" ", new[] { args[0], link, journal, Path.Combine(work, "paper.txt"), printerErr, control }.Select(a => "'" + a + "'")));
        start.UseShellExecute = false;
        var virtualPrinter = Process.Start(start);
        for (int i = 0; i < 100 && !(File.Exists(link) && File.Exists(control)); ++i) Thread.Sleep(50);
        try
        {
            Case("declarations: StdCall, the argument bytes of the 32-bit exports", () => DeclarationsMatchTheExports(args[2]));
            Case("a whole receipt: Polish letters, two rates, packs, payments, extended close", WholeReceipt);
            Case("a plain close with a footer", PlainClose);
            Case("a character without a Windows-1250 byte: ArgumentException naming it", WrongEncoding);
            Case("failing calls: PrinterException with the code and the driver's message", FailingCalls);
            Case("a failed call names its cause: paper out, busy, not answering, a receipt held", FailuresNameTheirCause);
            Case("a failed opening sends a cancel for the receipt the printer holds", FailedOpeningCancelsTheReceiptThePrinterHolds);
            Case("texts longer than their printed field refused before sending", TextsLongerThanTheirFieldAreRefused);
            Case("status word and the library's information", StatusAndInformation);
            Case("login, display, clock, drawer, reports, port release", Services);
        }
        finally
        {
            try { printer.ReleasePort(); } catch (PrinterException) { }
            Process.Start("kill", virtualPrinter.Id.ToString()).WaitForExit();
            virtualPrinter.WaitForExit();
        }
        Console.WriteLine("dotnet: " + passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }
}

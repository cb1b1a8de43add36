// A printer through the tarvik library: strings in Windows-1250, amounts as decimal, and a
// PrinterException for every result other than 0.
using System;
using System.Collections.Generic;
using System.Globalization;

namespace Tarvik
{
    /// <summary>A call that returned a result code other than 0. After a failed call (other than a
    /// port that cannot be opened) the status word is read, as the tarvik tool does: Status holds
    /// it and Causes what it says in the tool's words (paper out, a receipt the printer still
    /// holds, busy, not answering), most pressing first.</summary>
    public class PrinterException : Exception
    {
        public int Code { get; }
        public string Function { get; }
        public string DriverMessage { get; }
        public uint? Status { get; }
        public IList<string> Causes { get; }
        public string Cause { get { return Causes.Count > 0 ? Causes[0] : null; } }

        public PrinterException(string function, int code, string message, uint? status = null,
                                IList<string> causes = null)
            : base(function + ": " + code + " " + message +
                   (causes != null && causes.Count > 0 ? "; cause: " + string.Join("; ", causes) : ""))
        {
            Function = function;
            Code = code;
            DriverMessage = message;
            Status = status;
            Causes = causes ?? new List<string>();
        }

        /// <summary>What a status reading says about a failure, in the tarvik tool's words;
        /// statusResult is the reading's own result code. A receipt in progress is no cause when
        /// one is expected to be open.</summary>
        public static List<string> FaultCauses(int statusResult, uint word, bool receiptExpected)
        {
            var causes = new List<string>();
            if (statusResult == 5) { causes.Add("the printer does not answer: check its power, the cable and the port"); return causes; }
            if (statusResult == 8) { causes.Add("the port cannot be opened"); return causes; }
            if ((word & 0x800) != 0) causes.Add("paper out (or a printer fault): load paper, close the cover");
            if ((word & 0x400) != 0) causes.Add("mechanism error: check the print head and the cover");
            if ((word & 0x200) != 0) causes.Add("the printer is busy (not ready): wait, then try again");
            if ((word & 0x80) != 0 && !receiptExpected) causes.Add("the printer still holds a receipt in progress");
            if ((word & 0x4000) != 0) causes.Add("the printer's memory is full");
            return causes;
        }
    }

    /// <summary>The bits of the status word.</summary>
    [Flags]
    public enum StatusFlags : uint
    {
        CommandError = 0x00000001,
        TransactionError = 0x00000002,
        PrinterError14 = 0x00000020,
        ReceiptInProgress = 0x00000080,
        StateIncomplete = 0x00000100,
        PrinterNotReady = 0x00000200,
        MechanismError = 0x00000400,
        PaperOut = 0x00000800,
        ClockOrIoError = 0x00002000,
        MemoryFull = 0x00004000,
        FiscalMode = 0x01000000,
        AlwaysSet = 0x04520000,
    }

    public class Printer
    {
        static readonly CultureInfo Invariant = CultureInfo.InvariantCulture;

        static byte[] Text(string text, string what) { return Windows1250.GetBytes(text, what); }
        static int Length(byte[] bytes) { return bytes == null ? 0 : bytes.Length; }
        static byte[] Amount(decimal amount) { return Windows1250.GetBytes(amount.ToString(Invariant)); }

        // The calls made inside a receipt: the printer holding one is then no cause of a failure.
        static readonly HashSet<string> InReceipt = new HashSet<string> {
            "FP_ADDTORECEIPT", "FP_ADDPACK", "FP_RETURNPACK", "FP_ADDPAYMENT", "FP_CLOSERECEIPT", "FP_CLOSERECEIPTEX" };

        void Check(string function, int result)
        {
            if (result == 0) return;
            uint? status = null;
            var causes = new List<string>();
            // The printer's own state names the cause the result code does not; a port that could
            // not be opened has no state to read.
            if (result != 8)
            {
                uint word;
                int read = NativeMethods.FP_GETSTATUS(out word);
                if (read == 0) status = word;
                causes = PrinterException.FaultCauses(read, word, InReceipt.Contains(function));
            }
            throw new PrinterException(function, result, ErrorMessage(result), status, causes);
        }

        // An opening; when it fails and the printer holds a receipt anyway (paper out after the
        // header), a cancel is sent for it, so the next opening does not find it.
        void CheckOpening(string function, int result)
        {
            try { Check(function, result); }
            catch (PrinterException error)
            {
                if (error.Status == null || (error.Status.Value & (uint)StatusFlags.ReceiptInProgress) == 0) throw;
                try
                {
                    CancelReceipt();
                    error.Causes.Add("the receipt the printer held has been cancelled");
                }
                catch (PrinterException cancel)
                {
                    error.Causes.Add("a cancel was sent for the receipt the printer held and failed: " + cancel.Message);
                }
                throw new PrinterException(function, error.Code, error.DriverMessage, error.Status, error.Causes);
            }
        }

        // A text longer than the field the printer prints it in is refused before anything is
        // sent, as the tarvik tool refuses it: the printer would cut it or refuse the command.
        static byte[] Field(string text, int most, string what)
        {
            byte[] bytes = Text(text, what);
            if (Length(bytes) > most)
                throw new ArgumentException(what + " '" + text + "' has " + bytes.Length + " characters; the printer keeps " + most, what);
            return bytes;
        }

        /// <summary>The driver's Polish message for a result code.</summary>
        public string ErrorMessage(int code)
        {
            var buffer = new byte[256];
            NativeMethods.FP_ERRINFO(code, buffer.Length - 1, buffer);
            return Windows1250.GetString(buffer);
        }

        /// <summary>The status word; PrinterException (with the word) when it cannot be read.</summary>
        public StatusFlags Status()
        {
            uint word;
            int result = NativeMethods.FP_GETSTATUS(out word);
            if (result != 0)
                throw new PrinterException("FP_GETSTATUS", result, ErrorMessage(result), word,
                                           PrinterException.FaultCauses(result, word, false));
            return (StatusFlags)word;
        }

        public void OpenReceipt(string line1, string line2 = null, string line3 = null)
        {
            byte[] a = Field(line1, 40, "line1"), b = Field(line2, 40, "line2"), c = Field(line3, 40, "line3");
            CheckOpening("FP_OPENRECEIPT", NativeMethods.FP_OPENRECEIPT(Length(a), a, Length(b), b, Length(c), c));
        }

        public void OpenReceiptNumber(string number)
        {
            byte[] n = Field(number, 39, "number");
            CheckOpening("FP_OPENRECEIPTNUM", NativeMethods.FP_OPENRECEIPTNUM(Length(n), n));
        }

        /// <summary>Quantity times price as the printer checks it: the quantity to 4 decimals,
        /// the price to 2, the product to 2, each rounded half up.</summary>
        public static decimal LineValue(decimal quantity, decimal price)
        {
            decimal q = Math.Round(quantity, 4, MidpointRounding.AwayFromZero);
            decimal p = Math.Round(price, 2, MidpointRounding.AwayFromZero);
            return Math.Round(q * p, 2, MidpointRounding.AwayFromZero);
        }

        /// <summary>A sale line; the value is worked out when left out. Returns the value.</summary>
        public decimal AddLine(string name, decimal quantity, string unit, decimal price, string rate, decimal? value = null)
        {
            decimal v = value ?? LineValue(quantity, price);
            byte[] n = Field(name, 40, "name"), q = Amount(quantity), u = Field(unit, 4, "unit"), p = Amount(price),
                   r = Text(rate, "rate"), val = Amount(v);
            Check("FP_ADDTORECEIPT", NativeMethods.FP_ADDTORECEIPT(Length(n), n, Length(q), q, Length(u), u,
                                                                   Length(p), p, Length(r), r, Length(val), val));
            return v;
        }

        public void CloseReceipt(decimal total, string line1 = null, string line2 = null, string line3 = null)
        {
            byte[] t = Amount(total), a = Field(line1, 40, "line1"), b = Field(line2, 40, "line2"), c = Field(line3, 40, "line3");
            Check("FP_CLOSERECEIPT", NativeMethods.FP_CLOSERECEIPT(Length(t), t, Length(a), a, Length(b), b, Length(c), c));
        }

        public void CancelReceipt() { Check("FP_CANCELRECEIPT", NativeMethods.FP_CANCELRECEIPT()); }

        public void AddPayment(int form, decimal amount, string name = null)
        {
            byte[] a = Amount(amount), n = Field(name, 15, "name");
            Check("FP_ADDPAYMENT", NativeMethods.FP_ADDPAYMENT(form, Length(a), a, Length(n), n));
        }

        public void AddPack(int code, int quantity, decimal price)
        {
            byte[] p = Amount(price);
            Check("FP_ADDPACK", NativeMethods.FP_ADDPACK(code, quantity, Length(p), p));
        }

        public void ReturnPack(int code, int quantity, decimal price)
        {
            byte[] p = Amount(price);
            Check("FP_RETURNPACK", NativeMethods.FP_RETURNPACK(code, quantity, Length(p), p));
        }

        public void CloseReceiptEx(decimal total)
        {
            byte[] t = Amount(total);
            Check("FP_CLOSERECEIPTEX", NativeMethods.FP_CLOSERECEIPTEX(Length(t), t));
        }

        /// <summary>The name of report type 1 or 2, and whether it takes two dates.</summary>
        public string ReportName(int type, out bool needsDates)
        {
            var name = new byte[128];
            byte flag;
            NativeMethods.FP_REPORTASK(type, name.Length - 1, name, out flag);
            needsDates = flag != 0;
            return Windows1250.GetString(name);
        }

        public void DailyReport() { Check("FP_DOREPORT", NativeMethods.FP_DOREPORT(1, 0, null, 0, null)); }

        public void PeriodReport(DateTime first, DateTime last)
        {
            byte[] a = Text(string.Format(Invariant, "{0}/{1}/{2}", first.Day, first.Month, first.Year), "first");
            byte[] b = Text(string.Format(Invariant, "{0}/{1}/{2}", last.Day, last.Month, last.Year), "last");
            Check("FP_DOREPORT", NativeMethods.FP_DOREPORT(2, Length(a), a, Length(b), b));
        }

        public void ShowDisplay(string line1, string line2 = null)
        {
            byte[] a = Text(line1, "line1"), b = Text(line2, "line2");
            Check("FP_SHOWDISPLAY", NativeMethods.FP_SHOWDISPLAY(Length(a), a, Length(b), b, 0, 0));
        }

        public void ClearDisplay() { Check("FP_CLEARDISPLAY", NativeMethods.FP_CLEARDISPLAY()); }
        public void ShowClock() { Check("FP_SHOWCLOCK", NativeMethods.FP_SHOWCLOCK()); }
        public void OpenDrawer() { Check("FP_OPENDRAWER", NativeMethods.FP_OPENDRAWER(0)); }

        public void Login(string number, string name)
        {
            byte[] n = Field(number, 8, "number"), m = Field(name, 32, "name");
            Check("FP_LOGIN", NativeMethods.FP_LOGIN(Length(n), n, Length(m), m));
        }

        /// <summary>Description, file version and short name of the library.</summary>
        public string[] DriverInfo()
        {
            byte[] desc = new byte[128], ver = new byte[32], name = new byte[32];
            NativeMethods.FP_DRIVERINFO(desc.Length - 1, desc, ver.Length - 1, ver, name.Length - 1, name);
            return new[] { Windows1250.GetString(desc), Windows1250.GetString(ver), Windows1250.GetString(name) };
        }

        public void ReleasePort() { Check("FP_RELEASEPORT", NativeMethods.FP_RELEASEPORT()); }
    }
}

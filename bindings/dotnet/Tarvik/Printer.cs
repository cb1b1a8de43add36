// A printer through the tarvik library: strings in Windows-1250, amounts as decimal, and a
// PrinterException for every result other than 0.
using System;
using System.Globalization;

namespace Tarvik
{
    /// <summary>A call that returned a result code other than 0.</summary>
    public class PrinterException : Exception
    {
        public int Code { get; }
        public string Function { get; }
        public string DriverMessage { get; }
        public uint? Status { get; }

        public PrinterException(string function, int code, string message, uint? status = null)
            : base(function + ": " + code + " " + message)
        {
            Function = function;
            Code = code;
            DriverMessage = message;
            Status = status;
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

        void Check(string function, int result)
        {
            if (result != 0) throw new PrinterException(function, result, ErrorMessage(result));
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
            if (result != 0) throw new PrinterException("FP_GETSTATUS", result, ErrorMessage(result), word);
            return (StatusFlags)word;
        }

        public void OpenReceipt(string line1, string line2 = null, string line3 = null)
        {
            byte[] a = Text(line1, "line1"), b = Text(line2, "line2"), c = Text(line3, "line3");
            Check("FP_OPENRECEIPT", NativeMethods.FP_OPENRECEIPT(Length(a), a, Length(b), b, Length(c), c));
        }

        public void OpenReceiptNumber(string number)
        {
            byte[] n = Text(number, "number");
            Check("FP_OPENRECEIPTNUM", NativeMethods.FP_OPENRECEIPTNUM(Length(n), n));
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
            byte[] n = Text(name, "name"), q = Amount(quantity), u = Text(unit, "unit"), p = Amount(price),
                   r = Text(rate, "rate"), val = Amount(v);
            Check("FP_ADDTORECEIPT", NativeMethods.FP_ADDTORECEIPT(Length(n), n, Length(q), q, Length(u), u,
                                                                   Length(p), p, Length(r), r, Length(val), val));
            return v;
        }

        public void CloseReceipt(decimal total, string line1 = null, string line2 = null, string line3 = null)
        {
            byte[] t = Amount(total), a = Text(line1, "line1"), b = Text(line2, "line2"), c = Text(line3, "line3");
            Check("FP_CLOSERECEIPT", NativeMethods.FP_CLOSERECEIPT(Length(t), t, Length(a), a, Length(b), b, Length(c), c));
        }

        public void CancelReceipt() { Check("FP_CANCELRECEIPT", NativeMethods.FP_CANCELRECEIPT()); }

        public void AddPayment(int form, decimal amount, string name = null)
        {
            byte[] a = Amount(amount), n = Text(name, "name");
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
            byte[] n = Text(number, "number"), m = Text(name, "name");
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

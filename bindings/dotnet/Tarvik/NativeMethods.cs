// The twenty entry points of a tarvik library for P/Invoke. Texts are (length, Windows-1250 bytes)
// pairs; a null array passes a null pointer. The 32-bit DLLs are __stdcall; elsewhere the calling
// convention is the platform's only one and StdCall is ignored.
using System.Runtime.InteropServices;

namespace Tarvik
{
    public static class NativeMethods
    {
        // Quenda.dll; Marbel.dll or Ostryk.dll for the other printers. Mono on Linux maps the name
        // to libquenda.so.1 through Tarvik.dll.config.
        public const string Library = "Quenda.dll";
        const CallingConvention Call = CallingConvention.StdCall;

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_GETSTATUS(out uint status);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_OPENRECEIPT(int len1, byte[] line1, int len2, byte[] line2, int len3, byte[] line3);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_ADDTORECEIPT(int nameLen, byte[] name, int qtyLen, byte[] qty, int unitLen, byte[] unit,
                                                 int priceLen, byte[] price, int rateLen, byte[] rate, int valueLen, byte[] value);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_CLOSERECEIPT(int totalLen, byte[] total, int len1, byte[] line1, int len2, byte[] line2,
                                                 int len3, byte[] line3);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_CANCELRECEIPT();

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void FP_REPORTASK(int type, int size, [Out] byte[] name, out byte flag);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_DOREPORT(int type, int len1, byte[] date1, int len2, byte[] date2);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_CLEARDISPLAY();

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_SHOWDISPLAY(int len1, byte[] line1, int len2, byte[] line2, int reserved1, int reserved2);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_SHOWCLOCK();

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_OPENDRAWER(int reserved);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_DRIVERINFO(int descLen, [Out] byte[] desc, int verLen, [Out] byte[] ver,
                                               int nameLen, [Out] byte[] shortName);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_OPENRECEIPTNUM(int len, byte[] number);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_LOGIN(int numberLen, byte[] number, int nameLen, byte[] name);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_ADDPAYMENT(int form, int amountLen, byte[] amount, int nameLen, byte[] name);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_ADDPACK(int code, int quantity, int priceLen, byte[] price);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_RETURNPACK(int code, int quantity, int priceLen, byte[] price);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_CLOSERECEIPTEX(int totalLen, byte[] total);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int FP_RELEASEPORT();

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void FP_ERRINFO(int code, int length, [Out] byte[] buffer);
    }
}

/* A point-of-sale program's receipt through one of the tarvik libraries: the printer's state, a
 * receipt of two lines paid partly by card, and the result of each call with the driver's message.
 * The same source builds on Linux against libquenda.so and on Windows against Quenda.dll:
 *
 *   cc -Iinclude examples/pos.c -Lbuild/linux/lib -lquenda -o pos          (or: $(pkg-config ...))
 *   x86_64-w64-mingw32-gcc -Iinclude examples/pos.c build/build-win64/lib/Quenda.dll.a -o pos.exe
 *
 * The port comes from the driver's settings (Port in user.reg on Linux, the registry on Windows).
 * Texts are Windows-1250 ("\xBF" is ż, "\xF3" is ó), and so are the driver's messages; this file
 * is UTF-8. Exit status 0 when the receipt is printed. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tarvik/fp.h"

/* Writes a Windows-1250 text in UTF-8: ASCII and the Polish letters, '?' for anything else. */
static void put_cp1250(const char *text) {
    static const unsigned char from[] = {0xA5, 0xB9, 0xC6, 0xE6, 0xCA, 0xEA, 0xA3, 0xB3, 0xD1,
                                         0xF1, 0xD3, 0xF3, 0x8C, 0x9C, 0x8F, 0x9F, 0xAF, 0xBF};
    static const char *const to[] = {"Ą", "ą", "Ć", "ć", "Ę", "ę", "Ł", "ł", "Ń",
                                     "ń", "Ó", "ó", "Ś", "ś", "Ź", "ź", "Ż", "ż"};
    for (; *text; ++text) {
        const unsigned char c = (unsigned char)*text;
        const char *out = c < 0x80 ? NULL : "?";
        size_t i;
        for (i = 0; i < sizeof from; ++i) {
            if (from[i] == c) out = to[i];
        }
        if (out) fputs(out, stdout);
        else putchar(c);
    }
}

/* Prints what a call gave, with the driver's message for a code other than 0. */
static int report(const char *call, int result) {
    char message[128];
    printf("%s: %d ", call, result);
    if (result == 0) {
        puts("ok");
        return 0;
    }
    FP_ERRINFO(result, (int)sizeof message - 1, message);
    message[sizeof message - 1] = 0;
    put_cp1250(message);
    putchar('\n');
    return result;
}

int main(void) {
    char description[64] = {0}, version[32] = {0}, name[16] = {0};
    uint32_t word = 0;
    int r;

    /* (gives the number of version characters, not a result code) */
    if (FP_DRIVERINFO(sizeof description - 1, description, sizeof version - 1, version, sizeof name - 1, name) > 0) {
        printf("driver: %s %s (%s)\n", name, version, description);
    }
    r = report("FP_GETSTATUS", FP_GETSTATUS(&word));
    if (r != 0) return 1; /* no printer on the configured port */
    printf("status word: 0x%08lX\n", (unsigned long)word);

    /* 2 x 4.50 at rate A and 1.25 kg x 6.80 at rate B: 17.50; 10.00 by card, 10.00 in cash. */
    r = report("FP_OPENRECEIPT", FP_OPENRECEIPT(14, "Sklep Pod Lip\xB9", 0, NULL, 0, NULL));
    if (r == 0) {
        r = report("FP_ADDTORECEIPT", FP_ADDTORECEIPT(11, "Chleb \xBFytni", 1, "2", 3, "szt", 4, "4.50", 1, "A", 4, "9.00"));
    }
    if (r == 0) {
        r = report("FP_ADDTORECEIPT", FP_ADDTORECEIPT(14, "Gruszki klapsy", 4, "1,25", 2, "kg", 4, "6,80", 1, "B", 4, "8.50"));
    }
    if (r == 0) r = report("FP_ADDPAYMENT", FP_ADDPAYMENT(2, 5, "10.00", 5, "Karta"));
    if (r == 0) r = report("FP_ADDPAYMENT", FP_ADDPAYMENT(0, 5, "10.00", 7, "Got\xF3wka"));
    if (r == 0) r = report("FP_CLOSERECEIPTEX", FP_CLOSERECEIPTEX(5, "17.50"));
    if (r != 0) {
        /* Whatever the printer holds of this receipt is withdrawn. */
        report("FP_CANCELRECEIPT", FP_CANCELRECEIPT());
        return 1;
    }
    return 0;
}

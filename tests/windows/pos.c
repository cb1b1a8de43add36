/* A point-of-sale program as shops write them: plain C, linked against the driver's import library
 * (Quenda.lib), so Windows loads Quenda.dll with the program and the calls go through its import
 * table. scripts/test-windows runs it under Wine on the printer mapped to COM1 and checks the
 * paper.
 *
 *   pos            one receipt: header, two sale lines (Windows-1250 names), close paid in cash
 *
 * Prints each call's result (with its message when it failed); after a failed call it makes no
 * more and exits 1. */
#include <stdio.h>
#include <string.h>

#include "tarvik/fp.h"

static int failed = 0;

/* Texts are passed with their lengths, as the header asks. */
#define TEXT(s) (int)strlen(s), (s)

static void report(const char *what, int result) {
    char message[100] = "";
    if (result != 0) {
        FP_ERRINFO(result, (int)sizeof message - 1, message);
        failed = 1;
    }
    printf("%s: %d %s\n", what, result, message);
}

/* Makes the call only while every call before it succeeded. */
#define STEP(what, call) \
    do { \
        if (!failed) report((what), (call)); \
    } while (0)

int main(void) {
    uint32_t status = 0;
    /* "Sklep Żółć", "Chleb żytni", "Dziękujemy" in Windows-1250. */
    STEP("FP_GETSTATUS", FP_GETSTATUS(&status));
    STEP("FP_OPENRECEIPT", FP_OPENRECEIPT(TEXT("Sklep \xAF\xF3\xB3\xE6"), 0, NULL, 0, NULL));
    STEP("FP_ADDTORECEIPT",
         FP_ADDTORECEIPT(TEXT("Chleb \xBFytni"), TEXT("1"), TEXT("szt"), TEXT("4,50"), TEXT("A"), TEXT("4.50")));
    STEP("FP_ADDTORECEIPT",
         FP_ADDTORECEIPT(TEXT("Ser gouda"), TEXT("0,25"), TEXT("kg"), TEXT("32.00"), TEXT("B"), TEXT("8")));
    STEP("FP_CLOSERECEIPT", FP_CLOSERECEIPT(TEXT("12.50"), TEXT("Dzi\xEAkujemy"), 0, NULL, 0, NULL));
    FP_RELEASEPORT();
    fflush(stdout);
    return failed;
}
